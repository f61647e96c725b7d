#include "domains/sol/net.hpp"

#include <chrono>

#include "domains/mint/instructions.hpp"
#include "domains/sol/manager.hpp"
#include "domains/wallet/db.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/transaction.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::sol {

std::expected<SolTransferNetResult, std::string> transfer_sol_to_sol_inner(AppHandle* app,
                                                                           std::string_view sender_wallet_id,
                                                                           std::string_view recipient,
                                                                           double amount_sol,
                                                                           const TransferConfig& config) {
  emit(app, "loading_vault");
  HALVEK_TRY(conn, session::connection());
  auto vault = wallet::WalletDb::get_vault(*conn, sender_wallet_id);
  if (!vault) return std::unexpected(vault.error().text());
  // The decoder checks that the public half belongs to the secret half; its text quotes nothing.
  auto sender = solana::Keypair::from_base58(util::trim(vault->secret_key.reveal()));
  if (!sender) return std::unexpected(SolanaManagerError::invalid_keypair().text());
  auto to = solana::Pubkey::parse(recipient);
  if (!to) return std::unexpected("invalid recipient pubkey: " + to.error().text());
  HALVEK_TRY(amounts, transfer_amounts(amount_sol));

  emit(app, "fetching_blockhash");
  const solana::RpcClient client(session::get_rpc_url().value_or(session::kDevnetUrl), config.client);
  auto blockhash = client.get_latest_blockhash();
  if (!blockhash) return std::unexpected("blockhash: " + blockhash.error().text());
  auto fee_receiver = solana::Pubkey::parse(config.fee_receiver);
  if (!fee_receiver) return std::unexpected("fee receiver pubkey invalid: " + fee_receiver.error().text());

  emit(app, "building_transaction");
  const solana::Pubkey& from = sender->pubkey();
  const solana::Instruction instructions[] = {
      mint::ix_system_transfer(from, *to, amounts.net),
      mint::ix_system_transfer(from, *fee_receiver, PROVIDER_FEE_LAMPORTS),
  };
  const solana::Keypair* signers[] = {&*sender};
  auto tx = solana::Transaction::new_signed_with_payer(instructions, from, signers, blockhash->blockhash);
  if (!tx) return std::unexpected("sign: " + tx.error().text());

  emit(app, "sending_transaction");
  auto signature = client.send_and_confirm_transaction(*tx);
  if (!signature) return std::unexpected("send_and_confirm_transaction: " + signature.error().text());

  SolTransferNetResult result;
  result.signature = signature->to_base58();
  result.sender = from.to_base58();
  result.recipient = to->to_base58();
  // Read again now, and labelled from mainnet-beta when unset, unlike the client's devnet fallback.
  result.cluster = detect_cluster(session::get_rpc_url().value_or(session::kMainnetBetaUrl));
  result.gross_lamports = amounts.gross;
  result.provider_fee_lamports = PROVIDER_FEE_LAMPORTS;
  return result;
}

RpcStatus rpc_status(const std::string& url) {
  RpcStatus status;
  status.url = url;
  status.cluster = detect_cluster(url);
  const solana::RpcClient client(url);
  const auto start = std::chrono::steady_clock::now();
  auto health = client.get_health();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (health) {
    status.ok = true;
    status.latency_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  } else {
    status.last_error = health.error().text();
  }
  return status;
}

}  // namespace halvek::sol
