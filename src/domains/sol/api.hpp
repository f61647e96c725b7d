#pragma once
// The SOL commands, the transfer with a fee receiver and client settings of the caller's
// choosing; the command table's `transfer_sol_to_sol` runs it with its hosts' (the build's
// unless set).
#include "domains/sol/net.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::sol {

Answer get_sol_balance_cmd(CommandContext& ctx);
Answer transfer_sol_to_sol_with(CommandContext& ctx, const TransferConfig& config);
Answer rpc_status_cmd(CommandContext& ctx);
// {"configured": whether the build's fee receiver is a Solana address}: without one every SOL
// transfer is refused, which the transfer form says before it is filled in.
Answer sol_fee_receiver_status(CommandContext& ctx);

}  // namespace halvek::sol
