#pragma once
// The file-system plug-in's commands: text and byte files, each path checked against the scope.
#include <cstddef>
#include <string_view>

#include "platform/invoke/command.hpp"
#include "platform/plugins/fs_scope.hpp"

namespace halvek::plugins {

// The largest file the page may read: the same order as the largest RPC answer taken.
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

// read_text_file, write_text_file, read_file, write_file. Any thread; blocks on the disk.
Answer run_fs_command(const PathScope& scope, std::string_view command, const Json& args);

}  // namespace halvek::plugins
