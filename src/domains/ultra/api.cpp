#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::ultra {

Answer ultra_get_order(CommandContext& ctx) {
  HALVEK_TRY(arg_walletPubkey, ctx.args.text("walletPubkey"));
  (void)arg_walletPubkey;
  HALVEK_TRY(arg_inputMint, ctx.args.text("inputMint"));
  (void)arg_inputMint;
  HALVEK_TRY(arg_outputMint, ctx.args.text("outputMint"));
  (void)arg_outputMint;
  HALVEK_TRY(arg_amount, ctx.args.integer<std::uint64_t>("amount"));
  (void)arg_amount;
  HALVEK_TRY(arg_slippageBps, ctx.args.opt_integer<std::uint16_t>("slippageBps"));
  (void)arg_slippageBps;
  return not_implemented("ultra_get_order");
}

Answer ultra_execute_order(CommandContext& ctx) {
  HALVEK_TRY(arg_walletId, ctx.args.text("walletId"));
  (void)arg_walletId;
  HALVEK_TRY(arg_txBase64, ctx.args.text("txBase64"));
  (void)arg_txBase64;
  HALVEK_TRY(arg_requestId, ctx.args.text("requestId"));
  (void)arg_requestId;
  return not_implemented("ultra_execute_order");
}

}  // namespace halvek::ultra
