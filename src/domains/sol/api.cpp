/*
 * Command handlers for SOL: a balance lookup, a transfer, the endpoint's status, and whether the
 * build's fee receiver parses as an address. The transfer adds a recipient check, progress events
 * and history logging around the inner transfer. Each handler reads the session when it is called:
 * its RPC URL, its client and its database connection.
 */
#include "domains/sol/api.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "domains/account/recipient.hpp"
#include "domains/sol/manager.hpp"
#include "domains/sol/models.hpp"
#include "domains/sol/net.hpp"
#include "domains/transaction/outgoing.hpp"
#include "domains/wallet/db.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::sol {
namespace {

// The transfer's view of the session's endpoint.
Env command_env() {
  // The lambda reads the session's URL each time it is called, so the transfer sees the endpoint
  // as it is at that moment.
  return {.rpc_url = [] { return session::get_rpc_url(); }};
}

// A transfer whose own checks pass (they keep their texts and stages) has its recipient looked
// at before its first stage: the refusal's text, or none.
std::optional<std::string> refused_recipient(const std::shared_ptr<sqlite::Connection>& conn,
                                             std::string_view sender_wallet_id, std::string_view recipient,
                                             double amount, const TransferConfig& config) {
  auto vault = wallet::WalletDb::get_vault(*conn, sender_wallet_id);
  // Whatever this function cannot judge returns none and is left to the inner transfer. That
  // covers a missing vault, a bad keypair, an unparsable recipient or an amount transfer_amounts
  // refuses. The inner transfer then reports each with its own text at its own stage.
  if (!vault || !solana::Keypair::from_base58(util::trim(vault->secret_key.reveal()))) return std::nullopt;
  auto to = solana::Pubkey::parse(recipient);
  if (!to || !transfer_amounts(amount)) return std::nullopt;
  // Without a session URL this asks devnet, while rpc_status falls back to mainnet-beta.
  const solana::RpcClient client(session::get_rpc_url().value_or(solana::kDevnetUrl), config.client);
  auto check = account::check_recipient(client, *to);
  if (!check) return std::move(check).error();
  return std::nullopt;
}

}  // namespace

Answer get_sol_balance_cmd(CommandContext& ctx) {
  HALVEK_TRY(pubkey, ctx.args.text("pubkey"));
  const auto client = session::rpc_client();
  auto key = solana::Pubkey::parse(pubkey);
  if (!key) return std::unexpected(std::string("Invalid public key"));
  auto lamports = client.get_balance(*key);
  if (!lamports) return std::unexpected(lamports.error().text());
  // Lamports to SOL as a double: 1 lamport gives 1e-9, and 2500000000 gives 2.5.
  return Json(static_cast<double>(*lamports) / static_cast<double>(LAMPORTS_PER_SOL));
}

Answer transfer_sol_to_sol_with(CommandContext& ctx, const TransferConfig& config) {
  HALVEK_TRY(sender, ctx.args.text("senderWalletId"));
  HALVEK_TRY(recipient, ctx.args.text("recipientPubkey"));
  HALVEK_TRY(amount, ctx.args.number("amountSol"));
  HALVEK_TRY(note, ctx.args.opt_text("note"));
  // Held to the end: the vault read and the history row go to this database, whatever is
  // unsealed by the time the transfer confirms.
  HALVEK_TRY(conn, session::connection());
  // This runs before the progress frame exists, so a refused recipient answers with no event.
  if (auto refused = refused_recipient(conn, sender, recipient, amount, config))
    return std::unexpected(std::move(*refused));
  AppHandle* app = ctx.app.get();
  const OperationFrame progress(app, kSolTransferProgress);
  progress.emit("starting");
  // The same `conn` goes to the inner transfer and to the history log, so a database unsealed in
  // between gets no row.
  HALVEK_TRY(result, transfer_sol_to_sol_inner(progress, command_env(), conn, sender, recipient, amount, config, note));
  progress.emit("logging");
  // The answer is the signature whatever log_outgoing does; its result is not looked at here.
  transaction::log_outgoing("transfer_sol_to_sol", history_of(result, note), conn);
  progress.emit("done");
  return Json(SignatureResponse{result.signature});
}

Answer rpc_status_cmd(CommandContext& ctx) {
  (void)ctx;
  return Json(rpc_status(session::get_rpc_url().value_or(session::kMainnetBetaUrl)));
}

Answer sol_fee_receiver_status(CommandContext& ctx) {
  (void)ctx;
  // Only parses the build's address: no request is made and no session is needed.
  return Json{{"configured", solana::Pubkey::parse(fee_receiver_address()).has_value()}};
}

}  // namespace halvek::sol
