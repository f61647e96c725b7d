#pragma once
// The network side of the SOL commands. Both calls block the calling thread: the transfer
// for the blockhash and the send-and-confirm, the probe for one getHealth request.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domains/sol/types.hpp"
#include "domains/transaction/outgoing.hpp"
#include "platform/invoke/operation.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace halvek::sol {

// What the transfer takes from its command besides its settings.
struct Env {
  // The endpoint in use, read each time it is needed; none when unset.
  std::function<std::optional<std::string>()> rpc_url;
};

struct TransferConfig {
  // Base58 address that receives PROVIDER_FEE_LAMPORTS; parsed on every transfer.
  std::string fee_receiver = std::string(fee_receiver_address());
  // The transfer's own client; the defaults match the commands' blocking client.
  solana::RpcClientOptions client;
};

// Vault read (through `conn`, the command's connection), amount rules, blockhash, two System
// transfers (net to the recipient, then the fee) signed by the sender alone, send and confirm on
// `env`'s endpoint (devnet when unset); the cluster label is read from it again afterwards.
// Emits "loading_vault", "fetching_blockhash", "building_transaction", "sending_transaction" on
// the way; answers one error text on failure. Once signed, the transfer is in the history as
// pending (with `note`), and a failed send leaves there what it means (transaction/payment.hpp).
std::expected<SolTransferNetResult, std::string> transfer_sol_to_sol_inner(
    const OperationFrame& progress, const Env& env, const std::shared_ptr<sqlite::Connection>& conn,
    std::string_view sender_wallet_id, std::string_view recipient, double amount_sol, const TransferConfig& config = {},
    const std::optional<std::string>& note = std::nullopt);

// The history row of a SOL transfer (the timestamp taken now).
transaction::OutgoingTransfer history_of(const SolTransferNetResult& result, const std::optional<std::string>& note);

// One getHealth against `url`, timed on the monotonic clock. Never fails.
RpcStatus rpc_status(const std::string& url);

}  // namespace halvek::sol
