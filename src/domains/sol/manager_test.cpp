/*
 * Table-driven checks of the pure SOL rules: the order and case sensitivity of the cluster word
 * tests, which amounts become a transfer and which are refused with which message, and how doubles
 * round and clamp into u64. Each table row is checked on its own, and the row's input is streamed
 * into the failure message so a failing case can be identified.
 */
#include "domains/sol/manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace halvek::sol {
namespace {

// The words are tested in a fixed order (devnet, testnet, mainnet), not by where they appear:
// "testnet.devnet.example" gives devnet, and "mainnet.example/testnet" gives testnet.
TEST(DetectCluster, FirstMatchingWordWins) {
  struct Case {
    const char* url;
    const char* cluster;
  };
  const Case cases[] = {
      {"https://api.devnet.solana.com", "devnet"},
      {"https://api.testnet.solana.com", "testnet"},
      {"https://api.mainnet-beta.solana.com", "mainnet-beta"},
      {"https://mainnet.helius-rpc.com/?api-key=x", "mainnet-beta"},
      {"https://devnet.example/mainnet", "devnet"},
      {"https://mainnet.example/testnet", "testnet"},
      {"https://testnet.devnet.example", "devnet"},
      {"https://DEVNET.example", "custom"},
      {"https://Mainnet.example", "custom"},
      {"http://127.0.0.1:8899", "custom"},
      {"", "custom"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_cluster(c.url), c.cluster) << c.url;
}

// Net is gross minus the 150000 lamport fee: 0.0001505 gives a product of 150500, so net is 500;
// 1.0 gives 1000000000 and a net of 999850000.
TEST(TransferAmounts, ProviderFeeRulesOnTheUnroundedProduct) {
  struct Case {
    double amount;
    std::uint64_t gross, net;
  };
  const Case cases[] = {
      {0.0001500005, 150001, 1},  // product exactly 150000.5 rounds away from zero
      {0.0001505, 150500, 500},
      {1.0, 1000000000, 999850000},
      {1e30, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max() - 150000},
      {std::numeric_limits<double>::max(), std::numeric_limits<std::uint64_t>::max(),
       std::numeric_limits<std::uint64_t>::max() - 150000},  // the product overflows to infinity
  };
  for (const auto& c : cases) {
    auto a = transfer_amounts(c.amount);
    // The streamed a.error() is evaluated only when the assertion fails, which is exactly when a
    // holds an error.
    ASSERT_TRUE(a) << c.amount << ": " << a.error();
    EXPECT_EQ(a->gross, c.gross) << c.amount;
    EXPECT_EQ(a->net, c.net) << c.amount;
  }
}

// Messages are compared exactly; infinities fail the finite check and so share the "must be > 0"
// text with zero, negative and NaN.
TEST(TransferAmounts, RefusedAmounts) {
  struct Case {
    double amount;
    const char* text;
  };
  const Case cases[] = {
      {0.00015, "amount too small (<= provider fee)"},       // product exactly 150000
      {0.0001500001, "amount too small (<= provider fee)"},  // 150000.1 rounds to the fee: nothing would arrive
      {0.0001, "amount too small (<= provider fee)"},
      {std::numeric_limits<double>::denorm_min(), "amount too small (<= provider fee)"},
      {0.0, "amount must be > 0"},
      {-0.0, "amount must be > 0"},
      {-1.0, "amount must be > 0"},
      {std::nan(""), "amount must be > 0"},
      {std::numeric_limits<double>::infinity(), "amount must be > 0"},
      {-std::numeric_limits<double>::infinity(), "amount must be > 0"},
  };
  for (const auto& c : cases) {
    auto a = transfer_amounts(c.amount);
    // ASSERT rather than EXPECT, so that the next line never calls error() on a success.
    ASSERT_FALSE(a) << c.amount;
    EXPECT_EQ(a.error(), c.text) << c.amount;
  }
}

TEST(RoundToU64Saturating, HalvesAwayFromZeroAndClampsAtBothEnds) {
  struct Case {
    double value;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {0.4, 0},
      {0.5, 1},
      {2.5, 3},
      {-0.7, 0},
      {std::nan(""), 0},
      {18446744073709549568.0, 18446744073709549568ull},  // the largest double below 2^64
      {18446744073709551616.0, std::numeric_limits<std::uint64_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_u64_saturating(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace halvek::sol
