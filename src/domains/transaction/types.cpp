/*
 * Turns a TransactionRow into a JSON object with all its members in column order, empty optionals
 * as null. A single template serves both overloads: a const row has its strings copied, a row
 * passed as an rvalue has them moved.
 */
#include "domains/transaction/types.hpp"

namespace halvek::transaction {
namespace {

// An empty optional becomes null, a present one its value, moved out when T is an rvalue optional;
// e.g. amount 1234 gives 1234, no note gives null.
template <class T>
json::Json opt(T&& v) {
  return v ? json::Json(*std::forward<T>(v)) : json::Json(nullptr);
}

// Members appended in order, without operator[]'s lookup; the texts are copied from a kept row,
// moved from a spent one (a listing builds thousands).
template <class Row>
void write_row(json::Json& j, Row&& row) {
  // Reserving 23 places, one per member, means the appends never reallocate.
  j = json::Json::object();
  auto& m = j.get_ref<json::Json::object_t&>();
  m.reserve(23);
  // Each forward names a single member, so moving tx_id out leaves the later members untouched for
  // the lines below.
  m.emplace_back("tx_id", std::forward<Row>(row).tx_id);
  m.emplace_back("watched_address", std::forward<Row>(row).watched_address);
  m.emplace_back("mint", opt(std::forward<Row>(row).mint));
  m.emplace_back("symbol", opt(std::forward<Row>(row).symbol));
  m.emplace_back("network", opt(std::forward<Row>(row).network));
  m.emplace_back("direction", opt(std::forward<Row>(row).direction));
  m.emplace_back("status", opt(std::forward<Row>(row).status));
  // Integer and bool members are read as lvalues; moving them would gain nothing.
  m.emplace_back("amount", opt(row.amount));
  m.emplace_back("network_fee", opt(row.network_fee));
  m.emplace_back("provider_fee", opt(row.provider_fee));
  m.emplace_back("native_fee_symbol", opt(std::forward<Row>(row).native_fee_symbol));
  m.emplace_back("token_decimals", opt(row.token_decimals));
  m.emplace_back("from_address", opt(std::forward<Row>(row).from_address));
  m.emplace_back("to_address", opt(std::forward<Row>(row).to_address));
  m.emplace_back("timestamp", opt(row.timestamp));
  m.emplace_back("created_at", opt(row.created_at));
  m.emplace_back("slot", opt(row.slot));
  m.emplace_back("confirmations", opt(row.confirmations));
  m.emplace_back("block_height", opt(row.block_height));
  m.emplace_back("internal", row.internal);
  m.emplace_back("raw_data", opt(std::forward<Row>(row).raw_data));
  m.emplace_back("note", opt(std::forward<Row>(row).note));
  m.emplace_back("cluster", opt(std::forward<Row>(row).cluster));
}

}  // namespace

void to_json(json::Json& j, const TransactionRow& row) { write_row(j, row); }
void to_json(json::Json& j, TransactionRow&& row) { write_row(j, std::move(row)); }

}  // namespace halvek::transaction
