#pragma once
// build/halvek-invoke run once over a batch of request lines, for tests that need no pipes.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace halvek::testing {

// One driver run over `input` (request lines) with its store in `store_dir`: all it printed on stdout.
std::string run_driver_once(const std::filesystem::path& store_dir, const std::string& input,
                            const std::string& extra_args = "");
// The same over requests, one a line: every printed line, parsed.
std::vector<json::Json> run_driver_lines(const std::filesystem::path& store_dir,
                                         const std::vector<json::Json>& requests, const std::string& extra_args = "");

}  // namespace halvek::testing
