/*
 * Sends a SOL transfer as two system transfers in one signed transaction: the net amount to the
 * recipient and the fixed provider fee to the fee receiver. Inputs are checked and amounts derived
 * before any network request. A hook records the transaction as pending in history once it is
 * signed; a failed send is logged and turned into text with a prefix for each stage. A separate
 * probe times one RPC health call.
 */
#include "domains/sol/net.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "domains/mint/instructions.hpp"
#include "domains/sol/manager.hpp"
#include "domains/transaction/payment.hpp"
#include "domains/wallet/db.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/send.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::sol {

// Clamps at INT64_MAX for the history's signed fields, so the u64 maximum gross becomes
// 9223372036854775807 instead of wrapping negative.
std::int64_t to_i64_saturating(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

// The history amount is the gross, fee included, so a 1 SOL send records 1000000000 with a
// provider_fee of 150000.
transaction::OutgoingTransfer history_of(const SolTransferNetResult& r, const std::optional<std::string>& note) {
  transaction::OutgoingTransfer transfer;
  transfer.signature = r.signature;
  transfer.sender = r.sender;
  transfer.recipient = r.recipient;
  transfer.mint = "SOL";
  transfer.symbol = "SOL";
  transfer.amount = to_i64_saturating(r.gross_lamports);
  transfer.provider_fee = to_i64_saturating(r.provider_fee_lamports);
  transfer.decimals = 9;
  // A negative clock reading is stored as 0.
  transfer.timestamp = std::max<std::int64_t>(0, util::unix_now());
  if (note) transfer.note = *note;
  transfer.cluster = r.cluster;
  return transfer;
}

// Vault, keypair, recipient and amounts are all checked before the client is built, so a bad input
// returns without any request.
std::expected<SolTransferNetResult, std::string> transfer_sol_to_sol_inner(
    const OperationFrame& progress, const Env& env, const std::shared_ptr<sqlite::Connection>& conn,
    std::string_view sender_wallet_id, std::string_view recipient, double amount_sol, const TransferConfig& config,
    const std::optional<std::string>& note) {
  progress.emit("loading_vault");
  auto vault = wallet::WalletDb::get_vault(*conn, sender_wallet_id);
  if (!vault) return std::unexpected(vault.error().text());
  // The decoder checks that the public half belongs to the secret half; its text quotes nothing.
  auto sender = solana::Keypair::from_base58(util::trim(vault->secret_key.reveal()));
  if (!sender) return std::unexpected(SolanaManagerError::invalid_keypair().text());
  auto to = solana::Pubkey::parse(recipient);
  if (!to) return std::unexpected("invalid recipient pubkey: " + to.error().text());
  HALVEK_TRY(amounts, transfer_amounts(amount_sol));

  // When the RPC URL is unset, the client falls back to devnet.
  const solana::RpcClient client(env.rpc_url().value_or(solana::kDevnetUrl), config.client);
  const solana::Pubkey& from = sender->pubkey();
  // The fee receiver is read once the blockhash is in, so a bad one still costs that request.
  const solana::InstructionBuilder build = [&]() -> std::expected<std::vector<solana::Instruction>, solana::Error> {
    HALVEK_TRY(fee_receiver, solana::Pubkey::parse(config.fee_receiver));
    // The two transfers add up to the gross: for 1 SOL, 999850000 to the recipient plus 150000 to
    // the fee receiver.
    return std::vector<solana::Instruction>{mint::ix_system_transfer(from, *to, amounts.net),
                                            mint::ix_system_transfer(from, fee_receiver, PROVIDER_FEE_LAMPORTS)};
  };
  // The sender is the only signer.
  const solana::Keypair* signers[] = {&*sender};
  // Filled before sending because both the signed hook and the failure log read it.
  SolTransferNetResult result;
  result.sender = from.to_base58();
  result.recipient = to->to_base58();
  result.gross_lamports = amounts.gross;
  result.provider_fee_lamports = PROVIDER_FEE_LAMPORTS;
  // Signed, it may move money from here on: the history has it as pending before it is sent.
  const solana::SignedHook on_signed = [&](const solana::Transaction& tx, const solana::LatestBlockhash& blockhash) {
    result.signature = tx.signature().to_base58();
    result.cluster = detect_cluster(env.rpc_url().value_or(solana::kMainnetBetaUrl));
    transaction::log_pending("transfer_sol_to_sol", history_of(result, note), blockhash, conn);
  };
  auto signature = solana::send_signed(
      client, build, from, signers,
      [&](solana::SendStage stage) {
        if (stage == solana::SendStage::Blockhash) progress.emit("fetching_blockhash");
        if (stage == solana::SendStage::Sign) progress.emit("building_transaction");
        if (stage == solana::SendStage::Send) progress.emit("sending_transaction");
      },
      on_signed);
  // result.signature holds a value only if the signed hook ran; otherwise it is still empty when
  // the failure is logged.
  if (!signature) {
    transaction::log_send_failure("transfer_sol_to_sol", result.signature, result.sender, signature.error(), conn);
    // The build prefix names the fee receiver because parsing it is the only failure the builder
    // can return.
    return std::unexpected(solana::describe(signature.error(), {.blockhash = "blockhash: ",
                                                                .build = "fee receiver pubkey invalid: ",
                                                                .sign = "sign: ",
                                                                .send = "send_and_confirm_transaction: "}));
  }

  // Replaces the hook's value with the signature returned by the send.
  result.signature = signature->to_base58();
  // Read again now, and labelled from mainnet-beta when unset, unlike the client's devnet fallback.
  result.cluster = detect_cluster(env.rpc_url().value_or(solana::kMainnetBetaUrl));
  return result;
}

// Always returns a status and never an error: a failed health call sets last_error, leaves ok
// unset and records no latency.
RpcStatus rpc_status(const std::string& url) {
  RpcStatus status;
  status.url = url;
  status.cluster = detect_cluster(url);
  const solana::RpcClient client(url);
  // Only the health call is timed; building the client and detecting the cluster fall outside the
  // measurement.
  const auto start = std::chrono::steady_clock::now();
  auto health = client.get_health();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (health) {
    status.ok = true;
    // duration_cast truncates toward zero, so a 0.9 ms answer is reported as 0.
    status.latency_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  } else {
    status.last_error = health.error().text();
  }
  return status;
}

}  // namespace halvek::sol
