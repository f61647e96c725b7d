/*
 * Builds a complete TransactionWrite for tests, varied only by id, watched address and time.
 */
#pragma once
// A history row with every field set, for the transaction tests.

#include <cstdint>
#include <string_view>

#include "domains/transaction/db.hpp"

namespace halvek::testing {

inline transaction::TransactionWrite sample_transaction(std::string_view tx_id, std::string_view watched,
                                                        std::int64_t timestamp) {
  transaction::TransactionWrite w;
  w.tx_id = tx_id;
  w.watched_address = watched;
  w.mint = "SOL";
  w.symbol = "SOL";
  w.network = "solana";
  w.direction = "out";
  w.status = "success";
  // Amounts are in base units: 1000000000 with token_decimals 9 is 1 SOL. from_address is the
  // watched address, which matches the direction "out".
  w.amount = 1000000000;
  w.network_fee = 0;
  w.provider_fee = 150000;
  w.native_fee_symbol = "SOL";
  w.token_decimals = 9;
  w.from_address = watched;
  w.to_address = "recipient";
  w.timestamp = timestamp;
  w.internal = false;
  w.note = "first";
  w.cluster = "devnet";
  return w;
}

}  // namespace halvek::testing
