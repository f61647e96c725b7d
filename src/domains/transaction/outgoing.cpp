/*
 * Maps a confirmed outgoing transfer to its history write and stores it without failing the
 * transfer. outgoing_row fixes the Solana-specific columns, and log_outgoing writes the row
 * through the command's connection, warning rather than answering an error when that cannot be
 * done.
 */
#include "domains/transaction/outgoing.hpp"

#include <string>

#include "platform/util/text.hpp"

namespace halvek::transaction {

TransactionWrite outgoing_row(const OutgoingTransfer& transfer) {
  TransactionWrite row;
  row.tx_id = transfer.signature;
  row.watched_address = transfer.sender;
  row.mint = transfer.mint;
  row.symbol = transfer.symbol;
  row.network = "solana";
  row.direction = "out";
  // Through the upsert, a row written as pending under the same signature and sender becomes
  // "success" with this timestamp, note and cluster.
  row.status = "success";
  row.amount = transfer.amount;
  row.network_fee = 0;
  row.provider_fee = transfer.provider_fee;
  row.native_fee_symbol = "SOL";
  row.token_decimals = transfer.decimals;
  row.from_address = transfer.sender;
  row.to_address = transfer.recipient;
  row.timestamp = transfer.timestamp;
  row.internal = false;
  // An empty optional here is stored as NULL, which replaces an earlier note on a repeated key.
  row.note = transfer.note;
  row.cluster = transfer.cluster;
  return row;
}

void log_outgoing(std::string_view command, const OutgoingTransfer& transfer,
                  const std::shared_ptr<sqlite::Connection>& conn) {
  // A missing connection only warns; the transfer itself is left as it was.
  if (!conn) {
    util::warn(std::string(command) + " DB log skipped: TransactionManager::new() failed");
    return;
  }
  // A failed write is reduced to a warning carrying the database text, because the transfer cannot
  // be undone.
  if (auto written = TransactionDb(conn).upsert_transaction(outgoing_row(transfer)); !written)
    util::warn(std::string(command) + " DB log failed: " + written.error());
}

}  // namespace halvek::transaction
