#include "domains/wallet/sync.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "domains/wallet/db.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/sqlite/group_commit.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::wallet {
namespace {

constexpr std::string_view kUpsertBalance =
    "INSERT INTO wallet_balances (id, wallet_id, asset, raw_balance, decimals, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%s','now')) "
    "ON CONFLICT(wallet_id, asset) DO UPDATE SET raw_balance = excluded.raw_balance, "
    "decimals = excluded.decimals, updated_at = strftime('%s','now');";

// Runs on a blocking-pool thread: the network call only, no database.
std::expected<std::uint64_t, WalletError> fetch_lamports(const Env& env, const std::string& public_key) {
  const auto client = env.rpc_client();
  auto key = solana::Pubkey::parse(util::trim(public_key));
  if (!key) return std::unexpected(WalletError::internal("Invalid public key"));
  auto lamports = client.get_balance(*key);
  if (!lamports) return std::unexpected(WalletError::internal("RPC error: " + lamports.error().text()));
  return *lamports;
}

// No real balance reaches 2^63 lamports; clamp rather than wrap into a negative number.
std::int64_t stored_lamports(std::uint64_t lamports) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(lamports, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

std::expected<void, WalletError> write_balance(sqlite::Connection& conn, const std::string& wallet_id,
                                               std::uint64_t lamports) {
  HALVEK_TRY_VOID(sqlite::lift<WalletError>(
      conn.execute(kUpsertBalance, {wallet_id + ":SOL", wallet_id, "SOL", stored_lamports(lamports), 9})));
  return {};
}

// Balances are read getMultipleAccounts at a time, kMaxMultipleAccounts keys a call (the nodes'
// own limit), and at most kCallsInFlight calls at once: 1,000 wallets take one round trip, and
// no more requests and connections are open at once than the public endpoints allow one address
// (40 connections; 40 calls of one method in 10 s).
constexpr std::size_t kCallsInFlight = 10;
// A node that takes no getMultipleAccounts: the wallets of a call are read one by one, this many
// at once.
constexpr std::size_t kWalletsInFlight = 16;

std::expected<std::uint64_t, WalletError> lamports_or_error(std::expected<std::uint64_t, solana::Error> read) {
  if (!read) return std::unexpected(WalletError::internal("RPC error: " + read.error().text()));
  return *read;
}

// The balances of `keys`, one outcome per key: one getMultipleAccounts, or getBalance of each
// key when the node turns that down.
std::vector<std::expected<std::uint64_t, WalletError>> read_balances(const solana::RpcClient& client,
                                                                     std::span<const solana::Pubkey> keys) {
  std::vector<std::expected<std::uint64_t, WalletError>> out(keys.size());
  auto read = client.get_balances(keys);
  if (read) {
    for (std::size_t i = 0; i < keys.size(); ++i) out[i] = (*read)[i];
    return out;
  }
  if (!solana::refused_request(read.error())) {
    std::fill(out.begin(), out.end(), lamports_or_error(std::unexpected(read.error())));
    return out;
  }
  runtime::for_each_index(keys.size(), kWalletsInFlight,
                          [&](std::size_t i) { out[i] = lamports_or_error(client.get_balance(keys[i])); });
  return out;
}

}  // namespace

std::expected<void, WalletError> sync_wallet_sol_balance_to_db(const Env& env,
                                                               const std::shared_ptr<sqlite::Connection>& conn,
                                                               const std::string& wallet_id) {
  HALVEK_TRY(public_key, WalletDb::public_key(*conn, wallet_id));
  auto joined = runtime::spawn_blocking([&env, public_key] { return fetch_lamports(env, public_key); }).join();
  if (!joined) return std::unexpected(WalletError::internal("join error: " + joined.error().text));
  if (!*joined) return std::unexpected(joined->error());
  return write_balance(*conn, wallet_id, **joined);
}

std::expected<void, WalletError> sync_all_wallet_sol_balances_to_db(const Env& env,
                                                                    const std::shared_ptr<sqlite::Connection>& conn) {
  // The ids first; a listing that fails part way still syncs the wallets listed before it.
  std::vector<std::string> ids;
  std::optional<WalletError> listing_error;
  if (auto listed = WalletDb::list_ids(*conn, ids); !listed) listing_error = WalletError(std::move(listed.error()));

  // Each wallet as sync_wallet_sol_balance_to_db does it: its key read and parsed first (all
  // keys before any request, so that no read waits behind a commit), then the balances of the
  // wallets with a key, many a call on blocking-pool threads; the rows of wallets whose calls
  // finish together share one commit.
  std::vector<std::expected<void, WalletError>> outcomes(ids.size());
  std::vector<std::size_t> asked;  // wallets with an address, in listing order
  std::vector<solana::Pubkey> addresses;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto public_key = WalletDb::public_key(*conn, ids[i]);
    if (!public_key) {
      outcomes[i] = std::unexpected(public_key.error());
      continue;
    }
    auto key = solana::Pubkey::parse(util::trim(*public_key));
    if (!key) {
      outcomes[i] = std::unexpected(WalletError::internal("Invalid public key"));
      continue;
    }
    asked.push_back(i);
    addresses.push_back(*key);
  }

  const std::size_t calls = (asked.size() + solana::kMaxMultipleAccounts - 1) / solana::kMaxMultipleAccounts;
  sqlite::GroupCommit writes(*conn);
  runtime::for_each_index(calls, kCallsInFlight, [&](std::size_t call) {
    const std::size_t from = call * solana::kMaxMultipleAccounts;
    const std::size_t count = std::min(solana::kMaxMultipleAccounts, asked.size() - from);
    std::vector<std::expected<std::uint64_t, WalletError>> lamports;
    try {
      lamports = read_balances(env.rpc_client(), std::span(addresses).subspan(from, count));
    } catch (const std::exception& e) {
      // As a blocking task's failure reads when it is joined.
      lamports.assign(count,
                      std::unexpected(WalletError::internal(std::string("join error: task failed: ") + e.what())));
    }
    for (std::size_t k = 0; k < count; ++k)
      if (!lamports[k]) outcomes[asked[from + k]] = std::unexpected(lamports[k].error());
    writes.submit([&, from, count, lamports = std::move(lamports)] {
      bool all = true;
      for (std::size_t k = 0; k < count; ++k) {
        if (!lamports[k]) continue;
        const std::size_t i = asked[from + k];
        outcomes[i] = write_balance(*conn, ids[i], *lamports[k]);
        all = all && outcomes[i].has_value();
      }
      return all;
    });
  });

  for (std::size_t i = 0; i < ids.size(); ++i)
    if (!outcomes[i]) util::warn("sync_wallet_sol_balance_to_db(" + ids[i] + ") failed: " + outcomes[i].error().text());
  if (listing_error) return std::unexpected(std::move(*listing_error));
  return {};
}

}  // namespace halvek::wallet
