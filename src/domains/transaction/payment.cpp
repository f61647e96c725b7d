/*
 * Keeps an outgoing payment's history row in step with what became of it. log_pending writes the
 * transfer's row as "pending", with the signing blockhash as JSON in raw_data. log_send_failure
 * then turns that row into "failed" or "expired", deletes it, or leaves it, depending on the send
 * error's kind. settle_pending later reads every pending row, asks the node in batches for their
 * signature statuses, and asks whether the blockhash is still valid for any row the node has not
 * seen. It writes only what the chain has decided, and failed writes warn with the command's name
 * instead of returning an error.
 */
#include "domains/transaction/payment.hpp"

#include <algorithm>
#include <optional>

#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::transaction {
namespace {

using json::Json;

// getSignatureStatuses takes at most 256 signatures a call.
constexpr std::size_t kStatusesPerCall = 256;

// Reads back the blockhash log_pending stored. There is none when raw_data is missing, is not an
// object holding a string "blockhash", or holds text that does not parse as a hash; settle_pending
// then leaves that unseen row pending.
std::optional<solana::Hash> pending_blockhash(const TransactionRow& row) {
  if (!row.raw_data) return std::nullopt;
  auto data = json::parse(*row.raw_data);
  if (!data || !data->is_object() || !data->contains("blockhash") || !(*data)["blockhash"].is_string())
    return std::nullopt;
  auto hash = solana::Hash::parse((*data)["blockhash"].get_ref<const std::string&>());
  if (!hash) return std::nullopt;
  return *hash;
}

// The raw_data of a "failed" row, e.g. {"error":"Error processing Instruction 0: custom program
// error: 0x1"}.
std::string failure_data(std::string_view cause) { return json::dump(Json{{"error", std::string(cause)}}); }

// One template for the upsert, settle and delete results, so every failed write prints "<command>
// DB log failed: <error>" and the caller goes on.
template <class T>
void warn_if_failed(std::string_view command, const std::expected<T, std::string>& written) {
  if (!written) util::warn(std::string(command) + " DB log failed: " + written.error());
}

}  // namespace

void log_pending(std::string_view command, const OutgoingTransfer& transfer, const solana::LatestBlockhash& blockhash,
                 const std::shared_ptr<sqlite::Connection>& conn) {
  // Nothing is written and nothing is returned, so a missing database never stops the command that
  // logs.
  if (!conn) {
    util::warn(std::string(command) + " DB log skipped: TransactionManager::new() failed");
    return;
  }
  // Stored as {"blockhash":"<base58>","lastValidBlockHeight":300} for a height of 300;
  // pending_blockhash reads back only the blockhash.
  const std::string data = json::dump(Json{{"blockhash", blockhash.blockhash.to_base58()},
                                           {"lastValidBlockHeight", blockhash.last_valid_block_height}});
  // The pending row has the same key as the confirmed write, so a later log_outgoing replaces it
  // in place: status becomes "success", raw_data becomes null and the note is kept (as the tests
  // show).
  TransactionWrite row = outgoing_row(transfer);
  row.status = kStatusPending;
  row.raw_data = data;
  warn_if_failed(command, TransactionDb(conn).upsert_transaction(row));
}

void log_send_failure(std::string_view command, std::string_view signature, std::string_view sender,
                      const solana::SendFailure& failure, const std::shared_ptr<sqlite::Connection>& conn) {
  // Failures at any stage other than Send, or with no connection, change nothing and print
  // nothing.
  if (failure.stage != solana::SendStage::Send || !conn) return;
  const TransactionDb db(conn);
  // The error's kind decides the row's fate; only TransactionFailed stores the error text.
  switch (failure.error.kind) {
    case solana::ErrorKind::TransactionFailed:
      // Settles to "failed" with the error's text wrapped by failure_data.
      warn_if_failed(command, db.settle(signature, sender, kStatusFailed, failure_data(failure.error.text())));
      return;
    case solana::ErrorKind::Unconfirmed:
      // Settles to "expired" with raw_data cleared, so the stored blockhash is dropped.
      warn_if_failed(command, db.settle(signature, sender, kStatusExpired, std::nullopt));
      return;
    case solana::ErrorKind::OutcomeUnknown:
    case solana::ErrorKind::SignatureMismatch:
      return;  // the node may have it: settled later
    default:
      // Refused by its preflight, or the request never left: nothing can land.
      warn_if_failed(command, db.delete_pending(signature, sender));
      return;
  }
}

// Rows are decided only from what the node reports. A found status that meets the client's
// commitment settles the row to "success" or "failed". A status not yet final leaves it pending. A
// missing status with an expired blockhash settles it to "expired", but only after a second lookup
// also finds nothing. Rows left undecided come back as pending in list_pending's order.
std::expected<Settlement, std::string> settle_pending(const solana::RpcClient& client, const TransactionDb& db) {
  HALVEK_TRY(rows, db.list_pending());
  Settlement out;
  // Rows whose signature does not parse cannot be asked about; they stay as they are.
  std::vector<std::pair<TransactionRow*, solana::Signature>> asked;
  for (auto& row : rows)
    if (auto signature = solana::Signature::parse(row.tx_id)) asked.emplace_back(&row, *signature);

  // Indexed like rows. A row is marked only after its database write succeeds, so a failed write
  // keeps it in the pending list.
  std::vector<bool> decided(rows.size(), false);
  // The pointer's offset into rows, e.g. &rows[3] - rows.data() is 3.
  auto index_of = [&](const TransactionRow* row) { return static_cast<std::size_t>(row - rows.data()); };
  auto settle = [&](TransactionRow& row, std::string_view status, std::optional<std::string> data) {
    // A write error leaves the row undecided. A write that changes nothing still counts as
    // decided, but the row is not reported as settled, since it was no longer pending.
    auto changed = db.settle(row.tx_id, row.watched_address, status, data);
    if (!changed) {
      util::warn("transaction_settle_pending DB write failed: " + changed.error());
      return;
    }
    decided[index_of(&row)] = true;
    if (!*changed) return;  // settled meanwhile by the transfer itself
    row.status = std::string(status);
    row.raw_data = std::move(data);
    out.settled.push_back(row);
  };

  // With 600 parsed rows, the calls cover 256, 256 and 88 signatures.
  for (std::size_t at = 0; at < asked.size(); at += kStatusesPerCall) {
    const std::size_t n = std::min(kStatusesPerCall, asked.size() - at);
    std::vector<solana::Signature> signatures;
    for (std::size_t i = 0; i < n; ++i) signatures.push_back(asked[at + i].second);
    // The answer is positional: entry i describes signatures[i], and an empty entry means the node
    // has no record of it. The true is sent as searchTransactionHistory (checked in the tests).
    auto statuses = client.get_signature_statuses(signatures, true);
    // Stops all later batches too, so their rows and this batch's stay pending until the next
    // call.
    if (!statuses) break;  // the node is away: everything stays pending
    for (std::size_t i = 0; i < n; ++i) {
      TransactionRow& row = *asked[at + i].first;
      const auto& status = (*statuses)[i];
      if (status) {
        // A status below the client's commitment is left for a later call.
        if (!status->satisfies(client.commitment())) continue;  // landed, not yet final
        // A null err means the transaction executed without error.
        if (status->err.is_null())
          settle(row, "success", std::nullopt);
        else
          settle(row, kStatusFailed, failure_data(solana::describe_transaction_error(status->err)));
        continue;
      }
      // The node has not seen the signature; only an expired blockhash can decide it now.
      const auto blockhash = pending_blockhash(row);
      if (!blockhash) continue;
      auto valid = client.is_blockhash_valid(*blockhash, solana::Commitment::Processed);
      // When the validity check fails, or the blockhash can still land, the row stays pending.
      if (!valid || *valid) continue;
      // It may have landed in the blockhash's last block, after the status was read.
      const solana::Signature one[] = {asked[at + i].second};
      auto again = client.get_signature_statuses(one, true);
      // Only a second empty answer expires the row. A failed lookup, or a status found this time,
      // leaves it pending for the next call to settle.
      if (!again || again->front()) continue;
      settle(row, kStatusExpired, std::nullopt);
    }
  }
  // Undecided rows are moved out in list order, since rows is not used afterwards.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!decided[i]) out.pending.push_back(std::move((rows)[i]));
  return out;
}

}  // namespace halvek::transaction
