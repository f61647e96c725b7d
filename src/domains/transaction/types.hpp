/*
 * Declares the history row as one plain field per column, each optional except the two key texts
 * and the internal flag. A defaulted equality lets tests compare whole rows, and two to_json
 * overloads cover kept rows and rows that can be moved from.
 */
#pragma once
// One row of the transfer history, in the column order of the `transactions` table.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.hpp"

namespace halvek::transaction {

// tx_id and watched_address together identify a row when it is settled or deleted, as in
// settle(signature, sender).
struct TransactionRow {
  std::string tx_id;
  std::string watched_address;
  std::optional<std::string> mint;
  std::optional<std::string> symbol;
  std::optional<std::string> network;
  std::optional<std::string> direction;
  std::optional<std::string> status;
  std::optional<std::int64_t> amount;
  std::optional<std::int64_t> network_fee;
  std::optional<std::int64_t> provider_fee;
  std::optional<std::string> native_fee_symbol;
  std::optional<std::int64_t> token_decimals;
  std::optional<std::string> from_address;
  std::optional<std::string> to_address;
  std::optional<std::int64_t> timestamp;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> slot;
  std::optional<std::int64_t> confirmations;
  std::optional<std::int64_t> block_height;
  // Not optional: defaults to false, and outgoing rows store it as 0.
  bool internal = false;
  std::optional<std::string> raw_data;
  std::optional<std::string> note;
  std::optional<std::string> cluster;

  friend bool operator==(const TransactionRow&, const TransactionRow&) = default;
};

// All 23 keys, always present; absent values as null.
void to_json(json::Json& j, const TransactionRow& row);
// Moves the row's strings into the JSON instead of copying them.
void to_json(json::Json& j, TransactionRow&& row);

}  // namespace halvek::transaction
