#include "domains/ultra/api.hpp"

#include <cstdint>

#include "domains/ultra/manager.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::ultra {

// Both bodies block their worker for the request, bounded by the endpoint's time limits.
Answer ultra_get_order_with(CommandContext& ctx, const UltraEndpoint& endpoint) {
  HALVEK_TRY(wallet_pubkey, ctx.args.text("walletPubkey"));
  HALVEK_TRY(input_mint, ctx.args.text("inputMint"));
  HALVEK_TRY(output_mint, ctx.args.text("outputMint"));
  HALVEK_TRY(amount, ctx.args.integer<std::uint64_t>("amount"));
  HALVEK_TRY(slippage_bps, ctx.args.opt_integer<std::uint16_t>("slippageBps"));
  return to_answer(UltraManager(endpoint).get_order(wallet_pubkey, input_mint, output_mint, amount, slippage_bps));
}

Answer ultra_execute_order_with(CommandContext& ctx, const UltraEndpoint& endpoint) {
  HALVEK_TRY(wallet_id, ctx.args.text("walletId"));
  HALVEK_TRY(tx_base64, ctx.args.text("txBase64"));
  HALVEK_TRY(request_id, ctx.args.text("requestId"));
  // Held to the end of the command.
  HALVEK_TRY(conn, session::connection());
  return to_answer(UltraManager(endpoint).execute_order(*conn, wallet_id, tx_base64, request_id));
}

}  // namespace halvek::ultra
