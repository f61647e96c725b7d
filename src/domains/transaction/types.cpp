#include "domains/transaction/types.hpp"

namespace halvek::transaction {
namespace {

template <class T>
json::Json opt(const std::optional<T>& v) {
  return v ? json::Json(*v) : json::Json(nullptr);
}

}  // namespace

void to_json(json::Json& j, const TransactionRow& row) {
  j = json::Json::object();
  j["tx_id"] = row.tx_id;
  j["watched_address"] = row.watched_address;
  j["mint"] = opt(row.mint);
  j["symbol"] = opt(row.symbol);
  j["network"] = opt(row.network);
  j["direction"] = opt(row.direction);
  j["status"] = opt(row.status);
  j["amount"] = opt(row.amount);
  j["network_fee"] = opt(row.network_fee);
  j["provider_fee"] = opt(row.provider_fee);
  j["native_fee_symbol"] = opt(row.native_fee_symbol);
  j["token_decimals"] = opt(row.token_decimals);
  j["from_address"] = opt(row.from_address);
  j["to_address"] = opt(row.to_address);
  j["timestamp"] = opt(row.timestamp);
  j["created_at"] = opt(row.created_at);
  j["slot"] = opt(row.slot);
  j["confirmations"] = opt(row.confirmations);
  j["block_height"] = opt(row.block_height);
  j["internal"] = row.internal;
  j["raw_data"] = opt(row.raw_data);
  j["note"] = opt(row.note);
  j["cluster"] = opt(row.cluster);
}

}  // namespace halvek::transaction
