#include "domains/wallet/sync.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/sqlite/group_commit.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::wallet {
namespace {

constexpr std::string_view kSelectIds = "SELECT id FROM wallets;";
constexpr std::string_view kSelectKey = "SELECT public_key FROM wallets WHERE id = ?1 LIMIT 1;";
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

std::expected<std::string, WalletError> public_key_of(sqlite::Connection& conn, const std::string& wallet_id) {
  auto rows = conn.query(kSelectKey, {wallet_id});
  if (!rows) return std::unexpected(WalletError(rows.error()));
  auto row = rows->next();
  if (!row) return std::unexpected(WalletError(row.error()));
  if (!*row) return std::unexpected(WalletError::wallet_not_found(wallet_id));
  auto text = (*row)->get_text(0);
  if (!text) return std::unexpected(WalletError(text.error()));
  return std::move(*text);
}

// No real balance reaches 2^63 lamports; clamp rather than wrap into a negative number.
std::int64_t stored_lamports(std::uint64_t lamports) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(lamports, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

std::expected<void, WalletError> write_balance(sqlite::Connection& conn, const std::string& wallet_id,
                                               std::uint64_t lamports) {
  auto written = conn.execute(kUpsertBalance, {wallet_id + ":SOL", wallet_id, "SOL", stored_lamports(lamports), 9});
  if (!written) return std::unexpected(WalletError(written.error()));
  return {};
}

// Wallets whose balances are read at once.
constexpr std::size_t kWalletsInFlight = 16;

}  // namespace

std::expected<void, WalletError> sync_wallet_sol_balance_to_db(const Env& env,
                                                               const std::shared_ptr<sqlite::Connection>& conn,
                                                               const std::string& wallet_id) {
  HALVEK_TRY(public_key, public_key_of(*conn, wallet_id));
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
  auto rows = conn->query(kSelectIds);
  if (!rows) return std::unexpected(WalletError(rows.error()));
  const auto id_of = [](const sqlite::Row& row) { return sqlite::lift<WalletError>(row.get_text(0)); };
  if (auto listed = sqlite::collect(std::move(rows), id_of, ids); !listed) listing_error = std::move(listed.error());

  // Each wallet as sync_wallet_sol_balance_to_db does it: its key read first (all keys before
  // any request, so that no read waits behind a commit), then several balances at once on
  // blocking-pool threads; the rows of wallets that finish together share one commit.
  std::vector<std::expected<std::string, WalletError>> keys;
  keys.reserve(ids.size());
  for (const auto& id : ids) keys.push_back(public_key_of(*conn, id));
  std::vector<std::expected<void, WalletError>> outcomes(ids.size());
  sqlite::GroupCommit writes(*conn);
  runtime::for_each_index(ids.size(), kWalletsInFlight, [&](std::size_t i) {
    const std::string& id = ids[i];
    const auto& public_key = keys[i];
    if (!public_key) {
      outcomes[i] = std::unexpected(public_key.error());
      return;
    }
    std::expected<std::uint64_t, WalletError> lamports;
    try {
      lamports = fetch_lamports(env, *public_key);
    } catch (const std::exception& e) {
      // As a blocking task's failure reads when it is joined.
      lamports = std::unexpected(WalletError::internal(std::string("join error: task failed: ") + e.what()));
    }
    if (!lamports) {
      outcomes[i] = std::unexpected(lamports.error());
      return;
    }
    writes.submit([&conn, &outcomes, &id, i, value = *lamports] {
      outcomes[i] = write_balance(*conn, id, value);
      return outcomes[i].has_value();
    });
  });

  for (std::size_t i = 0; i < ids.size(); ++i)
    if (!outcomes[i]) util::warn("sync_wallet_sol_balance_to_db(" + ids[i] + ") failed: " + outcomes[i].error().text());
  if (listing_error) return std::unexpected(std::move(*listing_error));
  return {};
}

}  // namespace halvek::wallet
