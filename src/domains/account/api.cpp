// Commands of the token-account domain.
#include "domains/account/api.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "domains/account/db.hpp"
#include "domains/account/manager.hpp"
#include "domains/account/operations.hpp"
#include "domains/sol/manager.hpp"
#include "domains/sol/models.hpp"
#include "domains/transaction/outgoing.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::account {
namespace {

constexpr std::string_view kCreateProgress = "account-create-progress";
constexpr std::string_view kFreezeProgress = "account-freeze-progress";
constexpr std::string_view kTransferProgress = "account-transfer-progress";

// Rounded half away from zero, saturated at the i64 maximum.
std::int64_t history_amount(double scaled) {
  const double rounded = std::round(scaled);
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

Answer change_freeze_state(CommandContext& ctx, bool freeze) {
  HALVEK_TRY(wallet_id, ctx.args.text("walletId"));
  HALVEK_TRY(token_account, ctx.args.text("tokenAccount"));
  HALVEK_TRY(mint, ctx.args.text("mint"));
  const OperationFrame frame(ctx.app.get(), kFreezeProgress);
  HALVEK_TRY(started, start(frame, command_env(), wallet_id));
  HALVEK_TRY(
      signature, frame.run([conn = started.conn, secret = started.vault.secret_key, token_account, mint, freeze] {
        return AccountManager::change_account_freeze_state(command_env(), conn, secret, token_account, mint, freeze);
      }));
  frame.emit("done");
  return Json(std::move(signature));
}

void log_token_transfer(const DbConn& conn, const std::string& signature, const std::string& sender,
                        const TokenTransferInput& input, std::int64_t amount, std::int64_t timestamp) {
  const std::string cluster = sol::detect_cluster(session::get_rpc_url().value_or(session::kMainnetBetaUrl));
  transaction::OutgoingTransfer transfer;
  transfer.signature = signature;
  transfer.sender = sender;
  transfer.recipient = input.recipient_pubkey;
  transfer.mint = input.mint;
  transfer.symbol = input.symbol;
  transfer.amount = amount;
  transfer.decimals = input.decimals;
  transfer.timestamp = timestamp;
  transfer.cluster = cluster;
  transaction::log_outgoing("account_transfer_tokens", transfer, conn);
}

}  // namespace

Env command_env() {
  return {.connection = [] { return session::connection<AccountError>(); },
          .rpc_client = [] { return session::rpc_client(); }};
}

Answer get_accounts(CommandContext& ctx) {
  HALVEK_TRY(wallet_id, ctx.args.text("walletId"));
  HALVEK_TRY(filter, ctx.args.opt_text("filter"));
  HALVEK_TRY(conn, session::connection());
  return to_answer(AccountDb::list(*conn, wallet_id, filter.value_or("all")));
}

Answer sync_all_accounts(CommandContext&) {
  return to_answer(AccountManager::sync_all_wallet_accounts_to_db(command_env()));
}

Answer create_account(CommandContext& ctx) {
  HALVEK_TRY(input, ctx.args.record("input", read_create_ata_input));
  const OperationFrame frame(ctx.app.get(), kCreateProgress);
  HALVEK_TRY(started, start(frame, command_env(), input.wallet_id));
  HALVEK_TRY(response, frame.run([conn = started.conn, secret = started.vault.secret_key,
                                  owner = started.vault.public_key, input] {
    return AccountManager::create_account(command_env(), conn, secret, owner, input.mint, input.program);
  }));
  frame.emit("done");
  return Json(std::move(response));
}

Answer freeze_account(CommandContext& ctx) { return change_freeze_state(ctx, true); }
Answer thaw_account(CommandContext& ctx) { return change_freeze_state(ctx, false); }

Answer account_transfer_tokens(CommandContext& ctx) {
  HALVEK_TRY(input, ctx.args.record("input", read_token_transfer_input));
  const OperationFrame frame(ctx.app.get(), kTransferProgress);
  HALVEK_TRY(started, start(frame, command_env(), input.sender_wallet_id));
  const std::string sender = started.vault.public_key;
  const std::int64_t timestamp = std::max<std::int64_t>(0, util::unix_now());
  if (!std::isfinite(input.amount_ui) || input.amount_ui <= 0)
    return std::unexpected(frame.fail("amount_ui must be > 0"));
  const double scaled = input.amount_ui * std::pow(10.0, input.decimals);
  if (!std::isfinite(scaled) || scaled <= 0) return std::unexpected(frame.fail("amount_ui invalid for decimals"));
  const std::int64_t amount = history_amount(scaled);

  HALVEK_TRY(signature, frame.run([conn = started.conn, input] {
    return AccountManager::net_token_transfer(command_env(), conn, input);
  }));
  frame.emit("logging");
  log_token_transfer(started.conn, signature, sender, input, amount, timestamp);
  frame.emit("done");
  return Json(sol::SignatureResponse{std::move(signature)});
}

}  // namespace halvek::account
