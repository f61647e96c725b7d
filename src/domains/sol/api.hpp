#pragma once
// The SOL transfer command with a fee receiver and client settings of the caller's choosing;
// the command table's `transfer_sol_to_sol` runs it with the build's.
#include "domains/sol/net.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::sol {

Answer transfer_sol_to_sol_with(CommandContext& ctx, const TransferConfig& config);

}  // namespace halvek::sol
