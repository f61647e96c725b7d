#pragma once
// The program's command table over the invocation contract.
#include <span>
#include <string_view>

#include "domains/jupiter/net.hpp"
#include "domains/sol/net.hpp"
#include "domains/ultra/net.hpp"
#include "platform/invoke/command.hpp"

namespace halvek {

// The services the table's commands reach besides the RPC endpoint, and the SOL transfer's
// settings; the build's unless set.
struct Hosts {
  ultra::UltraEndpoint ultra;
  jupiter::QuoteEndpoint quote;
  sol::TransferConfig transfer;
};
// Replaces the table's hosts. Only before the first command runs (the driver's test options):
// the commands read them without a lock.
void set_hosts(Hosts hosts);

// The fixed table of the program's commands.
std::span<const CommandSpec> command_table();
// Exact, whole-name, case-sensitive lookup.
const CommandSpec* find_command(std::string_view name);

// Handles one invocation over the table: false (and no answer) when the name is not in it;
// otherwise exactly one answer goes out, also when the body throws.
bool handle_invocation(Invocation invocation);

}  // namespace halvek
