#pragma once
// Pure rules of the SOL commands: the cluster label of an endpoint and the transfer amounts.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace halvek::sol {

// "devnet", "testnet", "mainnet-beta" or "custom": case-sensitive substring tests in that order.
std::string detect_cluster(std::string_view url);

struct TransferAmounts {
  std::uint64_t gross = 0;  // what the sender gives, fee included
  std::uint64_t net = 0;    // what the recipient receives
};

// The amount in SOL must be finite and above 0; amount × 10^9 must exceed the provider fee
// (tested unrounded); gross is that product rounded half away from zero, saturated to u64.
std::expected<TransferAmounts, std::string> transfer_amounts(double amount_sol);

// Rounds half away from zero; NaN and values below 0 give 0, values from 2^64 on give the u64 maximum.
std::uint64_t round_to_u64_saturating(double value);

}  // namespace halvek::sol
