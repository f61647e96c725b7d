/*
 * Holds the SQL of the transfer history and runs it through one shared SQLite connection. Writes
 * bind a TransactionWrite to ?1 … ?19 and, on a repeated (tx_id, watched_address), update only the
 * columns that record an outcome; settle and delete_pending act only on rows still "pending".
 * Reads share one column order, which map_row turns into TransactionRow, and a single unreadable
 * row fails the whole read.
 */
#include "domains/transaction/db.hpp"

#include "platform/util/try.hpp"

namespace halvek::transaction {
namespace {

// The conflict clause keeps amount, fees, mint, symbol, addresses and created_at from the first
// write; only status, timestamp, cluster, raw_data and note follow a later one. created_at, slot,
// confirmations and block_height are not in the insert list.
constexpr std::string_view kUpsert =
    "INSERT INTO transactions (tx_id, watched_address, mint, symbol, network, direction, status, amount, "
    "network_fee, provider_fee, native_fee_symbol, token_decimals, from_address, to_address, timestamp, "
    "internal, raw_data, note, cluster) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19) "
    "ON CONFLICT(tx_id, watched_address) DO UPDATE SET status = excluded.status, "
    "timestamp = excluded.timestamp, cluster = excluded.cluster, raw_data = excluded.raw_data, "
    "note = excluded.note;";

// Newest timestamp first, then LIMIT ?1 OFFSET ?2: with timestamps 10, 30 and 20, limit 2 and
// offset 1 give the rows at 20 and 10.
constexpr std::string_view kList =
    "SELECT tx_id, watched_address, mint, symbol, network, direction, status, amount, network_fee, "
    "provider_fee, native_fee_symbol, token_decimals, from_address, to_address, timestamp, created_at, slot, "
    "confirmations, block_height, internal, raw_data, note, cluster "
    "FROM transactions ORDER BY timestamp DESC LIMIT ?1 OFFSET ?2;";

// The same column order as kList so map_row reads both, but with no paging.
constexpr std::string_view kListPending =
    "SELECT tx_id, watched_address, mint, symbol, network, direction, status, amount, network_fee, "
    "provider_fee, native_fee_symbol, token_decimals, from_address, to_address, timestamp, created_at, slot, "
    "confirmations, block_height, internal, raw_data, note, cluster "
    "FROM transactions WHERE status = 'pending' ORDER BY timestamp DESC;";

// The pending condition makes a second settle of the same row change nothing.
constexpr std::string_view kSettle =
    "UPDATE transactions SET status = ?3, raw_data = ?4 "
    "WHERE tx_id = ?1 AND watched_address = ?2 AND status = 'pending';";

// A row that has been settled already is left in place.
constexpr std::string_view kDeletePending =
    "DELETE FROM transactions WHERE tx_id = ?1 AND watched_address = ?2 AND status = 'pending';";

}  // namespace

std::expected<void, std::string> TransactionDb::upsert_transaction(const TransactionWrite& r) const {
  HALVEK_TRY_VOID(sqlite::lift<std::string>(
      conn_->execute(kUpsert, {r.tx_id, r.watched_address, r.mint, r.symbol, r.network, r.direction, r.status, r.amount,
                               r.network_fee, r.provider_fee, r.native_fee_symbol, r.token_decimals, r.from_address,
                               r.to_address, r.timestamp, r.internal, r.raw_data, r.note, r.cluster})));
  return {};
}

std::expected<std::vector<TransactionRow>, std::string> TransactionDb::list_transactions(std::uint32_t limit,
                                                                                         std::uint32_t offset) const {
  // collect stops at the first row map_row rejects and answers its text instead of a partial list.
  return sqlite::collect(conn_->query(kList, {limit, offset}), map_row);
}

std::expected<std::vector<TransactionRow>, std::string> TransactionDb::list_pending() const {
  return sqlite::collect(conn_->query(kListPending, {}), map_row);
}

std::expected<bool, std::string> TransactionDb::settle(std::string_view tx_id, std::string_view watched_address,
                                                       std::string_view status,
                                                       std::optional<std::string_view> raw_data) const {
  // The result of execute is compared against zero: none when no pending row had this key.
  HALVEK_TRY(done, sqlite::lift<std::string>(conn_->execute(kSettle, {tx_id, watched_address, status, raw_data})));
  return done > 0;
}

std::expected<void, std::string> TransactionDb::delete_pending(std::string_view tx_id,
                                                               std::string_view watched_address) const {
  HALVEK_TRY_VOID(sqlite::lift<std::string>(conn_->execute(kDeletePending, {tx_id, watched_address})));
  return {};
}

// Column indexes follow the select list of kList and kListPending, with internal at 19 and
// raw_data, note and cluster after it.
std::expected<TransactionRow, std::string> TransactionDb::map_row(const sqlite::Row& row) {
  TransactionRow r;
  // `internal` first, as a required integer: a NULL here fails the whole listing.
  HALVEK_TRY(internal, sqlite::lift<std::string>(row.get_int64(19)));
  r.internal = internal != 0;
  // tx_id and watched_address are required texts; a NULL in either fails the listing with "Null
  // value".
  HALVEK_TRY(tx_id, sqlite::lift<std::string>(row.get_text(0)));
  HALVEK_TRY(watched_address, sqlite::lift<std::string>(row.get_text(1)));
  r.tx_id = std::move(tx_id);
  r.watched_address = std::move(watched_address);
  // The optional readers turn NULL into an empty optional but still fail on a wrong type, such as
  // text in amount at index 7.
  HALVEK_TRY(mint, sqlite::lift<std::string>(row.get_opt_text(2)));
  HALVEK_TRY(symbol, sqlite::lift<std::string>(row.get_opt_text(3)));
  HALVEK_TRY(network, sqlite::lift<std::string>(row.get_opt_text(4)));
  HALVEK_TRY(direction, sqlite::lift<std::string>(row.get_opt_text(5)));
  HALVEK_TRY(status, sqlite::lift<std::string>(row.get_opt_text(6)));
  HALVEK_TRY(amount, sqlite::lift<std::string>(row.get_opt_int64(7)));
  HALVEK_TRY(network_fee, sqlite::lift<std::string>(row.get_opt_int64(8)));
  HALVEK_TRY(provider_fee, sqlite::lift<std::string>(row.get_opt_int64(9)));
  HALVEK_TRY(native_fee_symbol, sqlite::lift<std::string>(row.get_opt_text(10)));
  HALVEK_TRY(token_decimals, sqlite::lift<std::string>(row.get_opt_int64(11)));
  HALVEK_TRY(from_address, sqlite::lift<std::string>(row.get_opt_text(12)));
  HALVEK_TRY(to_address, sqlite::lift<std::string>(row.get_opt_text(13)));
  HALVEK_TRY(timestamp, sqlite::lift<std::string>(row.get_opt_int64(14)));
  HALVEK_TRY(created_at, sqlite::lift<std::string>(row.get_opt_int64(15)));
  HALVEK_TRY(slot, sqlite::lift<std::string>(row.get_opt_int64(16)));
  HALVEK_TRY(confirmations, sqlite::lift<std::string>(row.get_opt_int64(17)));
  HALVEK_TRY(block_height, sqlite::lift<std::string>(row.get_opt_int64(18)));
  HALVEK_TRY(raw_data, sqlite::lift<std::string>(row.get_opt_text(20)));
  HALVEK_TRY(note, sqlite::lift<std::string>(row.get_opt_text(21)));
  HALVEK_TRY(cluster, sqlite::lift<std::string>(row.get_opt_text(22)));
  // The row is filled only after every column has been read, so a failure never returns a
  // half-built row.
  r.mint = std::move(mint);
  r.symbol = std::move(symbol);
  r.network = std::move(network);
  r.direction = std::move(direction);
  r.status = std::move(status);
  r.amount = amount;
  r.network_fee = network_fee;
  r.provider_fee = provider_fee;
  r.native_fee_symbol = std::move(native_fee_symbol);
  r.token_decimals = token_decimals;
  r.from_address = std::move(from_address);
  r.to_address = std::move(to_address);
  r.timestamp = timestamp;
  r.created_at = created_at;
  r.slot = slot;
  r.confirmations = confirmations;
  r.block_height = block_height;
  r.raw_data = std::move(raw_data);
  r.note = std::move(note);
  r.cluster = std::move(cluster);
  return r;
}

}  // namespace halvek::transaction
