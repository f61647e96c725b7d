#pragma once
// A payment's history row from the moment it is signed: "pending" before it is sent, then what
// became of it, so a lost or late answer never leaves the money's movement unrecorded. Rows still
// pending are settled later from the chain's state for their signatures (`settle_pending`).
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domains/transaction/db.hpp"
#include "domains/transaction/outgoing.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/solana/send.hpp"

namespace halvek::transaction {

inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusExpired = "expired";

// The row of `transfer` with status "pending", and in raw_data the blockhash it was signed with
// (what settling it needs). Warns on failure, as the other history writes do.
void log_pending(std::string_view command, const OutgoingTransfer& transfer, const solana::LatestBlockhash& blockhash,
                 const std::shared_ptr<sqlite::Connection>& conn);

// What a failed send means for its pending row: landed with an error → "failed" with the cause
// in raw_data ({"error": text}); can no longer land → "expired"; refused before it executed, or
// never sent → no row; not known → left pending. Failures before the signing have no row.
void log_send_failure(std::string_view command, std::string_view signature, std::string_view sender,
                      const solana::SendFailure& failure, const std::shared_ptr<sqlite::Connection>& conn);

struct Settlement {
  std::vector<TransactionRow> pending;  // still pending after this call, newest first
  std::vector<TransactionRow> settled;  // changed by this call, with their new status
};

// Asks the node for the status of every pending row (its transaction history searched) and,
// for one it has not seen, whether its blockhash can still land; updates the rows it can decide.
// A node that does not answer leaves the rows pending. No network work when none is pending.
std::expected<Settlement, std::string> settle_pending(const solana::RpcClient& client, const TransactionDb& db);

}  // namespace halvek::transaction
