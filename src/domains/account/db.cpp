// Statements on `accounts`: the one upsert, the listing and the frozen-state update.
#include <cmath>

#include "domains/account/manager.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"
#include "session/session.hpp"

namespace halvek::account {
namespace {

constexpr std::string_view kWalletByKey = "SELECT id FROM wallets WHERE public_key = ?1 LIMIT 1;";
constexpr std::string_view kUpsert =
    "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals, is_frozen, "
    "origin, created_at, updated_at, last_seen_slot) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, strftime('%s','now'), strftime('%s','now'), NULL) "
    "ON CONFLICT(wallet_id, ata_address) DO UPDATE SET "
    "mint_address = excluded.mint_address, program = excluded.program, raw_balance = excluded.raw_balance, "
    "decimals = excluded.decimals, is_frozen = excluded.is_frozen, origin = excluded.origin, "
    "updated_at = strftime('%s','now')";
constexpr std::string_view kListing =
    "SELECT a.ata_address, w.public_key AS owner, a.mint_address, "
    "COALESCE(m.symbol, a.mint_address) AS token_symbol, a.raw_balance, a.decimals, a.is_frozen, a.program "
    "FROM accounts a JOIN wallets w ON a.wallet_id = w.id LEFT JOIN mints m ON a.mint_address = m.address "
    "WHERE a.wallet_id = ?1";
constexpr std::string_view kOnlyUnregistered = " AND m.id IS NULL ";
constexpr std::string_view kOnlyRegistered = " AND m.id IS NOT NULL ";
constexpr std::string_view kListingOrder = " ORDER BY LOWER(token_symbol);";
constexpr std::string_view kSetFrozen =
    "UPDATE accounts SET is_frozen = ?1, updated_at = strftime('%s','now') WHERE ata_address = ?2;";

// The listing statement: one of two constant clauses, chosen by exact comparison; the
// caller's text never becomes part of the SQL.
std::string listing_sql(const std::string& filter) {
  std::string sql(kListing);
  if (filter == "ata")
    sql += kOnlyUnregistered;
  else if (filter == "mint")
    sql += kOnlyRegistered;
  sql += kListingOrder;
  return sql;
}

std::expected<TokenAccount, AccountError> listing_row(const sqlite::Row& row) {
  TokenAccount a;
  auto text = [&](int column, std::string& out) -> std::expected<void, AccountError> {
    auto v = row.get_text(column);
    if (!v) return std::unexpected(AccountError(v.error()));
    out = std::move(*v);
    return {};
  };
  if (auto r = text(0, a.address); !r) return std::unexpected(r.error());
  if (auto r = text(1, a.owner); !r) return std::unexpected(r.error());
  if (auto r = text(2, a.mint); !r) return std::unexpected(r.error());
  if (auto r = text(3, a.token_symbol); !r) return std::unexpected(r.error());
  auto raw = row.get_int64(4);
  if (!raw) return std::unexpected(AccountError(raw.error()));
  auto decimals = row.get_int64(5);
  if (!decimals) return std::unexpected(AccountError(decimals.error()));
  auto frozen = row.get_int64(6);
  if (!frozen) return std::unexpected(AccountError(frozen.error()));
  if (auto r = text(7, a.program); !r) return std::unexpected(r.error());
  a.raw_balance = static_cast<std::uint64_t>(*raw);  // amounts of 2^63 and more are stored negative
  a.decimals = static_cast<std::uint8_t>(*decimals);
  a.balance = static_cast<double>(a.raw_balance);
  if (a.decimals != 0) a.balance /= std::pow(10.0, a.decimals);
  a.is_frozen = *frozen != 0;
  return a;
}

}  // namespace

std::expected<void, AccountError> AccountManager::upsert_account_for_owner_pubkey(
    const std::string& owner, const std::string& token_account, const std::string& mint, const std::string& program,
    std::uint64_t raw_balance, std::uint8_t decimals, bool frozen, const std::string& origin) {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(AccountError(conn.error()));
  std::string wallet_id;
  {
    auto rows = (*conn)->query(kWalletByKey, {owner});
    if (!rows) return std::unexpected(AccountError(rows.error()));
    auto row = rows->next();
    if (!row) return std::unexpected(AccountError(row.error()));
    if (!*row) return {};  // not a local wallet
    auto id = (*row)->get_text(0);
    if (!id) return std::unexpected(AccountError(id.error()));
    wallet_id = std::move(*id);
  }
  auto r = (*conn)->execute(kUpsert, {util::new_uuid_v4(), wallet_id, token_account, mint, program,
                                      static_cast<long long>(raw_balance), static_cast<int>(decimals), frozen, origin});
  if (!r) return std::unexpected(AccountError(r.error()));
  return {};
}

std::expected<std::vector<TokenAccount>, AccountError> AccountManager::get_accounts_from_db(
    const std::string& wallet_id, const std::string& filter) {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(AccountError(conn.error()));
  auto rows = (*conn)->query(listing_sql(filter), {wallet_id});
  if (!rows) return std::unexpected(AccountError(rows.error()));
  std::vector<TokenAccount> out;
  for (;;) {
    auto row = rows->next();
    if (!row) return std::unexpected(AccountError(row.error()));
    if (!*row) break;
    auto account = listing_row(**row);
    if (!account) return std::unexpected(account.error());
    out.push_back(std::move(*account));
  }
  return out;
}

std::expected<void, AccountError> AccountManager::set_frozen_in_db(const std::string& token_account, bool frozen) {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(AccountError(conn.error()));
  auto r = (*conn)->execute(kSetFrozen, {frozen ? 1 : 0, token_account});
  if (!r) return std::unexpected(AccountError(r.error()));
  return {};
}

}  // namespace halvek::account
