#pragma once
// Process restart: the running image is replaced by the executable resolved at start-up, with
// the same arguments, so an installed update takes over in place.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace halvek::plugins {

// This process's arguments from /proc/self/cmdline, argv[0] included.
std::vector<std::string> own_arguments();

// Returns only when the exec failed, with the reason; file descriptors do not leak across.
std::expected<void, std::string> restart_process(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments);

}  // namespace halvek::plugins
