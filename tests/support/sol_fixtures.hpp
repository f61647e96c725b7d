#pragma once
// Small fixtures shared by the seed-scan, balance-sync and SOL-transfer tests.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "support/fake_rpc.hpp"

namespace halvek::testing {

// The well-known BIP-39 test phrase whose Solana index 0 is HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk.
inline constexpr const char* kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The Solana address of `phrase` at index i ("m/44'/501'/{i}'/0'").
std::string solana_address(const std::string& phrase, std::uint32_t index);

// getBalance and getMultipleAccounts answer from this table (0 or no account for any other
// address); the table may change meanwhile.
class BalanceTable {
 public:
  explicit BalanceTable(FakeRpc& rpc);
  void set(const std::string& address, std::uint64_t lamports);
  // The addresses asked for, in order (a getMultipleAccounts' keys in its order).
  static std::vector<std::string> asked(const FakeRpc& rpc);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A loopback URL on which nothing listens (connection refused at once).
std::string unreachable_url();

// The single integer a fixed query such as "SELECT COUNT(*) FROM wallets;" answers.
std::int64_t query_int(sqlite::Connection& conn, const char* sql);

// A box row (no phrase) and a wallet row of the given key, straight into the tables.
std::string insert_box_row(sqlite::Connection& conn, const std::string& title);
std::string insert_wallet_row(sqlite::Connection& conn, const std::string& box_id, const std::string& title,
                              const std::string& public_key, const std::string& key_scheme = "solana_ed25519");

}  // namespace halvek::testing
