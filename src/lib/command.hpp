#pragma once
// The program's command table over the invocation contract.
#include <span>
#include <string_view>

#include "platform/invoke/command.hpp"

namespace halvek {

// The fixed table of the program's commands.
std::span<const CommandSpec> command_table();
// Exact, whole-name, case-sensitive lookup.
const CommandSpec* find_command(std::string_view name);

// Handles one invocation over the table: false (and no answer) when the name is not in it;
// otherwise exactly one answer goes out, also when the body throws.
bool handle_invocation(Invocation invocation);

}  // namespace halvek
