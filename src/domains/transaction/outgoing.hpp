#pragma once
// The history row of a confirmed outgoing transfer, as the SOL and token transfer commands
// write it once the send is confirmed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "domains/transaction/db.hpp"

namespace halvek::transaction {

// One outgoing transfer on Solana; every text is borrowed from the caller.
struct OutgoingTransfer {
  std::string_view signature;
  std::string_view sender;  // the watched address and the from address
  std::string_view recipient;
  std::string_view mint;
  std::string_view symbol;
  std::int64_t amount = 0;  // raw units
  std::int64_t provider_fee = 0;
  std::int64_t decimals = 0;
  std::int64_t timestamp = 0;
  std::optional<std::string_view> note;
  std::string_view cluster;
};

// Network "solana", direction "out", status "success", no network fee, fees in "SOL", not
// internal, no raw data. Borrows from `transfer`.
TransactionWrite outgoing_row(const OutgoingTransfer& transfer);

// Writes that row through `conn`, the connection the command took when it began (never one
// unsealed since). The transfer has happened either way, so a failure only warns: "<command>
// DB log skipped: …" without a connection, "<command> DB log failed: <text>" when the write fails.
void log_outgoing(std::string_view command, const OutgoingTransfer& transfer,
                  const std::shared_ptr<sqlite::Connection>& conn);

}  // namespace halvek::transaction
