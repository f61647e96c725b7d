#pragma once
// Recovering a box from an existing BIP-39 phrase: scan the Solana accounts derived from it for
// a SOL balance, then store the box, its phrase and one wallet per funded index.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domains/box/types.hpp"
#include "error/error.hpp"
#include "platform/invoke/command.hpp"
#include "platform/solana/pubkey.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/secret.hpp"
#include "platform/util/text.hpp"

namespace halvek::box {

struct SeedRecoverRequest {
  std::string title;
  std::string description;
  util::SecretString seed_phrase;
  std::optional<std::string> passphrase;      // read, not used
  std::optional<std::uint32_t> max_accounts;  // none: 60
  std::optional<std::uint32_t> gap_limit;     // none: 5
  std::optional<std::uint32_t> addr_index;    // read, not used
};
// The command's "payload" object; fails with the JSON reader's message.
std::expected<SeedRecoverRequest, std::string> read_seed_recover_request(const json::Json& value);

inline constexpr std::string_view kSeedImportProgress = "seed-import-progress";

struct SeedImportProgress {
  std::uint32_t current_acct = 0;
  std::uint32_t max_accounts = 0;
  std::uint64_t found_wallets = 0;
};
void to_json(json::Json& j, const SeedImportProgress& p);

// One funded index, ready to be stored.
struct WalletInsert {
  std::string id;
  std::string public_key;
  util::SecretString secret_key;
  std::string derivation_path;
};

struct SeedImportResult {
  std::string box_id;
  std::uint64_t wallet_count = 0;
};
void to_json(json::Json& j, const SeedImportResult& r);

// Balance requests in flight at most, by default.
inline constexpr std::uint32_t kScanInFlight = 10;

// What the import takes from the outside world, handed in by its command. Unset members use the
// real thing: the monotonic clock, a thread sleep, and getBalance on a client from `rpc_client`
// (built once per scan); one of `get_balance` and `rpc_client` must be set. `get_balance` and
// `sleep` are called from blocking-pool threads, up to `in_flight` at once. `new_id` gives every
// row id the import stores (box, its vault, each wallet and its vault row).
struct ScanEnv {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::expected<std::uint64_t, std::string>(const solana::Pubkey&)> get_balance;
  std::function<solana::RpcClient()> rpc_client;
  std::uint32_t in_flight = kScanInFlight;
  util::IdSource new_id = util::new_uuid_v4;
};

// Blocking (runs on the blocking pool); emits one progress record per pass. Fails with the texts
// "seed phrase must not be empty", "invalid mnemonic: …", "seed scan exceeded global budget",
// "rpc get_balance failed" and "no wallets found".
// The balances of the indexes the scan is bound to reach whatever they hold (the next ones up
// to the gap still open, below max) are asked at once, so the scan asks for no index that one
// asked at a time would not; the results are then taken in index order, with the gap rule and
// the budget test of that order. The requests see public keys only: every secret stays on the
// scanning thread.
std::expected<std::vector<WalletInsert>, std::string> scan_wallets_from_seed(const SeedRecoverRequest& request,
                                                                             AppHandle* app, const ScanEnv& env);

// The box, its trimmed phrase, then each wallet ("Recovered {k}") and its vault row, all in one
// transaction: the first failing statement leaves nothing behind. Answers the new box id.
std::expected<std::string, WalletBoxError> persist_seed_import(sqlite::Connection& conn,
                                                               const SeedRecoverRequest& request,
                                                               const std::vector<WalletInsert>& found,
                                                               util::IdSource new_id = util::new_uuid_v4);

// The box that already holds `phrase`: the first whose stored phrase reads (crypto::read_mnemonic)
// as the same words, so line breaks and doubled blanks do not count. None for a phrase that does
// not read; the import then answers why.
std::expected<std::optional<Box>, WalletBoxError> box_with_phrase(sqlite::Connection& conn,
                                                                  const util::SecretString& phrase);

// The scan on the blocking pool, then the persist; scan failures travel as CipherError::other.
std::expected<SeedImportResult, WalletBoxError> import_from_seed(const std::shared_ptr<sqlite::Connection>& conn,
                                                                 std::shared_ptr<AppHandle> app,
                                                                 const SeedRecoverRequest& request, ScanEnv env);

}  // namespace halvek::box
