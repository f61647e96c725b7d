#include "domains/wallet/sync.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "lib/command_bodies.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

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
std::expected<std::uint64_t, WalletError> fetch_lamports(const std::string& public_key) {
  const auto client = session::rpc_client();
  auto key = solana::Pubkey::parse(util::trim(public_key));
  if (!key) return std::unexpected(WalletError::internal("Invalid public key"));
  auto lamports = client.get_balance(*key);
  if (!lamports) return std::unexpected(WalletError::internal("RPC error: " + lamports.error().text()));
  return *lamports;
}

}  // namespace

std::expected<void, WalletError> sync_wallet_sol_balance_to_db(const std::shared_ptr<sqlite::Connection>& conn,
                                                               const std::string& wallet_id) {
  std::string public_key;
  {
    auto rows = conn->query(kSelectKey, {wallet_id});
    if (!rows) return std::unexpected(WalletError(rows.error()));
    auto row = rows->next();
    if (!row) return std::unexpected(WalletError(row.error()));
    if (!*row) return std::unexpected(WalletError::wallet_not_found(wallet_id));
    auto text = (*row)->get_text(0);
    if (!text) return std::unexpected(WalletError(text.error()));
    public_key = std::move(*text);
  }

  auto joined = runtime::spawn_blocking([public_key] { return fetch_lamports(public_key); }).join();
  if (!joined) return std::unexpected(WalletError::internal("join error: " + joined.error().text));
  if (!*joined) return std::unexpected(joined->error());
  // No real balance reaches 2^63 lamports; clamp rather than wrap into a negative number.
  const auto lamports = static_cast<std::int64_t>(
      std::min<std::uint64_t>(**joined, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));

  auto written = conn->execute(kUpsertBalance, {wallet_id + ":SOL", wallet_id, "SOL", lamports, 9});
  if (!written) return std::unexpected(WalletError(written.error()));
  return {};
}

std::expected<void, WalletError> sync_all_wallet_sol_balances_to_db(const std::shared_ptr<sqlite::Connection>& conn) {
  auto rows = conn->query(kSelectIds);
  if (!rows) return std::unexpected(WalletError(rows.error()));
  // The cursor stays open while each wallet is synced, as the wallets come from the engine.
  for (;;) {
    auto row = rows->next();
    if (!row) return std::unexpected(WalletError(row.error()));
    if (!*row) break;
    auto id = (*row)->get_text(0);
    if (!id) return std::unexpected(WalletError(id.error()));
    if (auto synced = sync_wallet_sol_balance_to_db(conn, *id); !synced)
      util::warn("sync_wallet_sol_balance_to_db(" + *id + ") failed: " + synced.error().text());
  }
  return {};
}

Answer wallet_sync_all_sol_balances(CommandContext& ctx) {
  (void)ctx;
  HALVEK_TRY(conn, session::connection());
  return to_answer(sync_all_wallet_sol_balances_to_db(conn));
}

}  // namespace halvek::wallet
