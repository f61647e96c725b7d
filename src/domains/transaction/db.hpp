#pragma once
// The statements of the transfer history. Rows are keyed by (tx_id, watched_address) and
// written only by the transfer commands: "pending" once signed, then their outcome.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/transaction/types.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace halvek::transaction {

// The 19 inputs of one history write, bound to ?1 … ?19 in this order. Borrowed from the caller.
struct TransactionWrite {
  std::string_view tx_id;
  std::string_view watched_address;
  std::string_view mint;
  std::string_view symbol;
  std::string_view network;
  std::string_view direction;
  std::string_view status;
  std::int64_t amount = 0;
  std::int64_t network_fee = 0;
  std::int64_t provider_fee = 0;
  std::optional<std::string_view> native_fee_symbol;
  std::int64_t token_decimals = 0;
  std::string_view from_address;
  std::string_view to_address;
  std::int64_t timestamp = 0;
  bool internal = false;
  std::optional<std::string_view> raw_data;
  std::optional<std::string_view> note;
  std::string_view cluster;
};

class TransactionDb {
 public:
  explicit TransactionDb(std::shared_ptr<sqlite::Connection> conn) : conn_(std::move(conn)) {}

  // Inserts the row; on a second write of the same key only status, timestamp, cluster,
  // raw_data and note change. Errors are the database library's text.
  std::expected<void, std::string> upsert_transaction(const TransactionWrite& row) const;
  // All rows, newest timestamp first; the whole list or the first error's text.
  std::expected<std::vector<TransactionRow>, std::string> list_transactions(std::uint32_t limit,
                                                                            std::uint32_t offset) const;
  // The rows whose status is "pending", newest timestamp first.
  std::expected<std::vector<TransactionRow>, std::string> list_pending() const;
  // Gives a pending row its outcome; true when a pending row changed (false: none, or settled already).
  std::expected<bool, std::string> settle(std::string_view tx_id, std::string_view watched_address,
                                          std::string_view status, std::optional<std::string_view> raw_data) const;
  // Removes the row when it is still pending: a send that cannot have moved money.
  std::expected<void, std::string> delete_pending(std::string_view tx_id, std::string_view watched_address) const;
  // One row of the listing statement.
  static std::expected<TransactionRow, std::string> map_row(const sqlite::Row& row);

 private:
  std::shared_ptr<sqlite::Connection> conn_;
};

}  // namespace halvek::transaction
