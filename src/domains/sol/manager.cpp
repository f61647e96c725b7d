#include "domains/sol/manager.hpp"

#include <cmath>
#include <limits>

#include "domains/sol/types.hpp"

namespace halvek::sol {

std::string detect_cluster(std::string_view url) {
  if (url.find("devnet") != std::string_view::npos) return "devnet";
  if (url.find("testnet") != std::string_view::npos) return "testnet";
  if (url.find("mainnet") != std::string_view::npos) return "mainnet-beta";
  return "custom";
}

std::uint64_t round_to_u64_saturating(double value) {
  const double r = std::round(value);
  if (!(r > 0.0)) return 0;  // also NaN
  // 2^64 is exactly representable; casting anything from there on would be undefined.
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

std::expected<TransferAmounts, std::string> transfer_amounts(double amount_sol) {
  if (!std::isfinite(amount_sol) || !(amount_sol > 0.0)) return std::unexpected(std::string("amount must be > 0"));
  const double product = amount_sol * static_cast<double>(LAMPORTS_PER_SOL);
  if (product <= static_cast<double>(PROVIDER_FEE_LAMPORTS))
    return std::unexpected(std::string("amount too small (<= provider fee)"));
  TransferAmounts a;
  a.gross = round_to_u64_saturating(product);
  // A product just above the fee can round down to it: the recipient would get nothing.
  if (a.gross <= PROVIDER_FEE_LAMPORTS) return std::unexpected(std::string("amount too small (<= provider fee)"));
  a.net = a.gross - PROVIDER_FEE_LAMPORTS;
  return a;
}

}  // namespace halvek::sol
