#pragma once
// The file-system plug-in's commands: text and byte files, each path checked against the scope.
#include <string_view>

#include "platform/invoke/command.hpp"
#include "platform/plugins/fs_scope.hpp"

namespace halvek::plugins {

// read_text_file, write_text_file, read_file, write_file. Any thread; blocks on the disk.
Answer run_fs_command(const PathScope& scope, std::string_view command, const Json& args);

}  // namespace halvek::plugins
