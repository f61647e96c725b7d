#include "domains/sol/api.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "domains/sol/manager.hpp"
#include "domains/sol/models.hpp"
#include "domains/transaction/outgoing.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::sol {
namespace {

std::int64_t to_i64_saturating(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

void log_transfer(const SolTransferNetResult& r, const std::optional<std::string>& note,
                  const std::shared_ptr<sqlite::Connection>& conn) {
  transaction::OutgoingTransfer transfer;
  transfer.signature = r.signature;
  transfer.sender = r.sender;
  transfer.recipient = r.recipient;
  transfer.mint = "SOL";
  transfer.symbol = "SOL";
  transfer.amount = to_i64_saturating(r.gross_lamports);
  transfer.provider_fee = to_i64_saturating(r.provider_fee_lamports);
  transfer.decimals = 9;
  transfer.timestamp = std::max<std::int64_t>(0, util::unix_now());
  if (note) transfer.note = *note;
  transfer.cluster = r.cluster;
  transaction::log_outgoing("transfer_sol_to_sol", transfer, conn);
}

// The transfer's view of the session's endpoint.
Env command_env() {
  return {.rpc_url = [] { return session::get_rpc_url(); }};
}

}  // namespace

Answer get_sol_balance_cmd(CommandContext& ctx) {
  HALVEK_TRY(pubkey, ctx.args.text("pubkey"));
  const auto client = session::rpc_client();
  auto key = solana::Pubkey::parse(pubkey);
  if (!key) return std::unexpected(std::string("Invalid public key"));
  auto lamports = client.get_balance(*key);
  if (!lamports) return std::unexpected(lamports.error().text());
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
  AppHandle* app = ctx.app.get();
  const OperationFrame progress(app, kSolTransferProgress);
  progress.emit("starting");
  HALVEK_TRY(result, transfer_sol_to_sol_inner(progress, command_env(), conn, sender, recipient, amount, config));
  progress.emit("logging");
  log_transfer(result, note, conn);
  progress.emit("done");
  return Json(SignatureResponse{result.signature});
}

Answer rpc_status_cmd(CommandContext& ctx) {
  (void)ctx;
  return Json(rpc_status(session::get_rpc_url().value_or(session::kMainnetBetaUrl)));
}

Answer sol_fee_receiver_status(CommandContext& ctx) {
  (void)ctx;
  return Json{{"configured", solana::Pubkey::parse(fee_receiver_address()).has_value()}};
}

}  // namespace halvek::sol
