#include "domains/jupiter/api.hpp"

#include <cmath>
#include <cstdint>

#include "platform/util/try.hpp"

namespace halvek::jupiter {

Answer get_sol_to_usdc_quote_with(CommandContext& ctx, const QuoteEndpoint& endpoint) {
  HALVEK_TRY(amount_lamports, ctx.args.integer<std::uint64_t>("amountLamports"));
  // Blocks this worker for at most the quote's time limit.
  HALVEK_TRY(usdc, get_sol_to_usdc_quote(amount_lamports, endpoint));
  // JSON has no infinity or NaN.
  if (!std::isfinite(usdc)) return Json(nullptr);
  return Json(usdc);
}

}  // namespace halvek::jupiter
