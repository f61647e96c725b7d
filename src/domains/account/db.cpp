/*
 * Runs the SQL behind AccountDb on the connection the caller hands in. Upserting first looks up
 * the local wallet by its exact public key and writes nothing when there is none. It then inserts
 * a row, or, when the wallet and token account address already have one, updates it in place.
 * Listing joins each account to its wallet's key and left-joins mints for a symbol, adds a
 * constant filter clause and sorts by symbol. list collects these rows and each streams them, both
 * through one row decoder. Engine failures are lifted into AccountError and returned at once.
 */
#include "domains/account/db.hpp"

#include <cmath>

#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::account {
namespace {

constexpr std::string_view kWalletByKey = "SELECT id FROM wallets WHERE public_key = ?1 LIMIT 1;";
// On conflict the row keeps its id, created_at and last_seen_slot, so the fresh id from new_id is
// used only on insert.
constexpr std::string_view kUpsert =
    "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals, is_frozen, "
    "origin, created_at, updated_at, last_seen_slot) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, strftime('%s','now'), strftime('%s','now'), NULL) "
    "ON CONFLICT(wallet_id, ata_address) DO UPDATE SET "
    "mint_address = excluded.mint_address, program = excluded.program, raw_balance = excluded.raw_balance, "
    "decimals = excluded.decimals, is_frozen = excluded.is_frozen, origin = excluded.origin, "
    "updated_at = strftime('%s','now')";
// A mint with no registered row shows its own address as the symbol.
constexpr std::string_view kListing =
    "SELECT a.ata_address, w.public_key AS owner, a.mint_address, "
    "COALESCE(m.symbol, a.mint_address) AS token_symbol, a.raw_balance, a.decimals, a.is_frozen, a.program "
    "FROM accounts a JOIN wallets w ON a.wallet_id = w.id LEFT JOIN mints m ON a.mint_address = m.address "
    "WHERE a.wallet_id = ?1";
// With the left join, a null m.id means no mints row matches, that is, the mint is not registered.
constexpr std::string_view kOnlyUnregistered = " AND m.id IS NULL ";
constexpr std::string_view kOnlyRegistered = " AND m.id IS NOT NULL ";
// Sorting on LOWER ignores ASCII case.
constexpr std::string_view kListingOrder = " ORDER BY LOWER(token_symbol);";
constexpr std::string_view kSetFrozen =
    "UPDATE accounts SET is_frozen = ?1, updated_at = strftime('%s','now') WHERE ata_address = ?2;";

// The listing statement: one of two constant clauses, chosen by exact comparison; the
// caller's text never becomes part of the SQL.
std::string listing_sql(const std::string& filter) {
  std::string sql(kListing);
  // Any other text, including "all", an empty text or an unknown value, leaves the listing
  // unfiltered.
  if (filter == "ata")
    sql += kOnlyUnregistered;
  else if (filter == "mint")
    sql += kOnlyRegistered;
  sql += kListingOrder;
  return sql;
}

std::expected<TokenAccount, AccountError> listing_row(const sqlite::Row& row) {
  TokenAccount a;
  // Columns are read by position in kListing's select order; reordering that select breaks these
  // reads.
  HALVEK_TRY(address, sqlite::lift<AccountError>(row.get_text(0)));
  HALVEK_TRY(owner, sqlite::lift<AccountError>(row.get_text(1)));
  HALVEK_TRY(mint, sqlite::lift<AccountError>(row.get_text(2)));
  HALVEK_TRY(token_symbol, sqlite::lift<AccountError>(row.get_text(3)));
  HALVEK_TRY(raw, sqlite::lift<AccountError>(row.get_int64(4)));
  HALVEK_TRY(decimals, sqlite::lift<AccountError>(row.get_int64(5)));
  HALVEK_TRY(frozen, sqlite::lift<AccountError>(row.get_int64(6)));
  HALVEK_TRY(program, sqlite::lift<AccountError>(row.get_text(7)));
  a.address = std::move(address);
  a.owner = std::move(owner);
  a.mint = std::move(mint);
  a.token_symbol = std::move(token_symbol);
  a.program = std::move(program);
  a.raw_balance = static_cast<std::uint64_t>(raw);  // amounts of 2^63 and more are stored negative
  // Truncated to 8 bits.
  a.decimals = static_cast<std::uint8_t>(decimals);
  // balance = raw / 10^decimals; for example raw 1500000 with 6 decimals gives 1.5. A double is
  // exact only up to 2^53.
  a.balance = static_cast<double>(a.raw_balance);
  if (a.decimals != 0) a.balance /= std::pow(10.0, a.decimals);
  a.is_frozen = frozen != 0;
  return a;
}

}  // namespace

std::expected<void, AccountError> AccountDb::upsert_for_owner_pubkey(
    sqlite::Connection& conn, const std::string& owner, const std::string& token_account, const std::string& mint,
    const std::string& program, std::uint64_t raw_balance, std::uint8_t decimals, bool frozen,
    const std::string& origin, util::IdSource new_id) {
  std::string wallet_id;
  {
    // The braces confine the lookup's result to this block, so it is gone before the upsert runs
    // on the same connection.
    HALVEK_TRY(rows, sqlite::lift<AccountError>(conn.query(kWalletByKey, {owner})));
    HALVEK_TRY(row, sqlite::lift<AccountError>(rows.next()));
    if (!row) return {};  // not a local wallet
    HALVEK_TRY(id, sqlite::lift<AccountError>(row->get_text(0)));
    wallet_id = std::move(id);
  }
  // The balance is cast to long long on the way in, and listing_row casts it back to unsigned, so
  // large values round-trip.
  HALVEK_TRY(written, sqlite::lift<AccountError>(conn.execute(
                          kUpsert, {new_id(), wallet_id, token_account, mint, program,
                                    static_cast<long long>(raw_balance), static_cast<int>(decimals), frozen, origin})));
  (void)written;
  return {};
}

std::expected<std::vector<TokenAccount>, AccountError> AccountDb::list(sqlite::Connection& conn,
                                                                       const std::string& wallet_id,
                                                                       const std::string& filter) {
  return sqlite::collect(conn.query(listing_sql(filter), {wallet_id}), listing_row);
}

std::expected<void, AccountError> AccountDb::each(sqlite::Connection& conn, const std::string& wallet_id,
                                                  const std::string& filter,
                                                  const std::function<void(TokenAccount&&)>& take) {
  HALVEK_TRY(rows, sqlite::lift<AccountError>(conn.query(listing_sql(filter), {wallet_id})));
  for (;;) {
    HALVEK_TRY(row, sqlite::lift<AccountError>(rows.next()));
    // Running out of rows ends the stream successfully.
    if (!row) return {};
    // A row that fails to decode stops the stream after the records already handed over.
    HALVEK_TRY(account, listing_row(*row));
    take(std::move(account));
  }
}

std::expected<void, AccountError> AccountDb::set_frozen(sqlite::Connection& conn, const std::string& token_account,
                                                        bool frozen) {
  // The count of changed rows is ignored, so a token account with no row still succeeds.
  HALVEK_TRY(changed, sqlite::lift<AccountError>(conn.execute(kSetFrozen, {frozen ? 1 : 0, token_account})));
  (void)changed;
  return {};
}

}  // namespace halvek::account
