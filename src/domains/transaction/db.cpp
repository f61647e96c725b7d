#include "domains/transaction/db.hpp"

#include "platform/util/try.hpp"

namespace halvek::transaction {
namespace {

constexpr std::string_view kUpsert =
    "INSERT INTO transactions (tx_id, watched_address, mint, symbol, network, direction, status, amount, "
    "network_fee, provider_fee, native_fee_symbol, token_decimals, from_address, to_address, timestamp, "
    "internal, raw_data, note, cluster) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19) "
    "ON CONFLICT(tx_id, watched_address) DO UPDATE SET status = excluded.status, "
    "timestamp = excluded.timestamp, cluster = excluded.cluster, raw_data = excluded.raw_data, "
    "note = excluded.note;";

constexpr std::string_view kList =
    "SELECT tx_id, watched_address, mint, symbol, network, direction, status, amount, network_fee, "
    "provider_fee, native_fee_symbol, token_decimals, from_address, to_address, timestamp, created_at, slot, "
    "confirmations, block_height, internal, raw_data, note, cluster "
    "FROM transactions ORDER BY timestamp DESC LIMIT ?1 OFFSET ?2;";

// Unwraps a database read into `var`, or returns the library's text.
#define HALVEK_READ(var, expr)                                        \
  auto var##_read_ = (expr);                                          \
  if (!var##_read_) return std::unexpected(var##_read_.error().text); \
  auto var = std::move(*var##_read_)

}  // namespace

std::expected<void, std::string> TransactionDb::upsert_transaction(const TransactionWrite& r) const {
  auto done =
      conn_->execute(kUpsert, {r.tx_id, r.watched_address, r.mint, r.symbol, r.network, r.direction, r.status, r.amount,
                               r.network_fee, r.provider_fee, r.native_fee_symbol, r.token_decimals, r.from_address,
                               r.to_address, r.timestamp, r.internal, r.raw_data, r.note, r.cluster});
  if (!done) return std::unexpected(done.error().text);
  return {};
}

std::expected<std::vector<TransactionRow>, std::string> TransactionDb::list_transactions(std::uint32_t limit,
                                                                                         std::uint32_t offset) const {
  HALVEK_READ(rows, conn_->query(kList, {limit, offset}));
  std::vector<TransactionRow> out;
  for (;;) {
    HALVEK_READ(row, rows.next());
    if (!row) break;
    HALVEK_TRY(mapped, map_row(*row));
    out.push_back(std::move(mapped));
  }
  return out;
}

std::expected<TransactionRow, std::string> TransactionDb::map_row(const sqlite::Row& row) {
  TransactionRow r;
  // `internal` first, as a required integer: a NULL here fails the whole listing.
  HALVEK_READ(internal, row.get_int64(19));
  r.internal = internal != 0;
  HALVEK_READ(tx_id, row.get_text(0));
  HALVEK_READ(watched_address, row.get_text(1));
  r.tx_id = std::move(tx_id);
  r.watched_address = std::move(watched_address);
  HALVEK_READ(mint, row.get_opt_text(2));
  HALVEK_READ(symbol, row.get_opt_text(3));
  HALVEK_READ(network, row.get_opt_text(4));
  HALVEK_READ(direction, row.get_opt_text(5));
  HALVEK_READ(status, row.get_opt_text(6));
  HALVEK_READ(amount, row.get_opt_int64(7));
  HALVEK_READ(network_fee, row.get_opt_int64(8));
  HALVEK_READ(provider_fee, row.get_opt_int64(9));
  HALVEK_READ(native_fee_symbol, row.get_opt_text(10));
  HALVEK_READ(token_decimals, row.get_opt_int64(11));
  HALVEK_READ(from_address, row.get_opt_text(12));
  HALVEK_READ(to_address, row.get_opt_text(13));
  HALVEK_READ(timestamp, row.get_opt_int64(14));
  HALVEK_READ(created_at, row.get_opt_int64(15));
  HALVEK_READ(slot, row.get_opt_int64(16));
  HALVEK_READ(confirmations, row.get_opt_int64(17));
  HALVEK_READ(block_height, row.get_opt_int64(18));
  HALVEK_READ(raw_data, row.get_opt_text(20));
  HALVEK_READ(note, row.get_opt_text(21));
  HALVEK_READ(cluster, row.get_opt_text(22));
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
