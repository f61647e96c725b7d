// Commands of the token-account domain.
#include "domains/account/api.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "domains/account/db.hpp"
#include "domains/account/manager.hpp"
#include "domains/account/operations.hpp"
#include "domains/account/recipient.hpp"
#include "domains/sol/manager.hpp"
#include "domains/sol/models.hpp"
#include "domains/transaction/outgoing.hpp"
#include "domains/wallet/db.hpp"
#include "platform/json/writer.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::account {
namespace {

// Progress channels: each command's OperationFrame emits its stage names, such as "logging" and
// "done", on one of these.
constexpr std::string_view kCreateProgress = "account-create-progress";
constexpr std::string_view kFreezeProgress = "account-freeze-progress";
constexpr std::string_view kTransferProgress = "account-transfer-progress";

// Rounded half away from zero, saturated at the i64 maximum.
std::int64_t history_amount(double scaled) {
  const double rounded = std::round(scaled);
  // 2^63 is the smallest double above the i64 maximum, which a double cannot hold exactly, so
  // anything at or above it saturates: 1e19 gives 9223372036854775807, while 1234.5 rounds to
  // 1235.
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

// Shared body of freeze and thaw. It reads the three arguments, unseals the wallet through start
// on the freeze channel, runs the state change inside frame.run and answers with the returned
// signature.
Answer change_freeze_state(CommandContext& ctx, bool freeze) {
  HALVEK_TRY(wallet_id, ctx.args.text("walletId"));
  HALVEK_TRY(token_account, ctx.args.text("tokenAccount"));
  HALVEK_TRY(mint, ctx.args.text("mint"));
  const OperationFrame frame(ctx.app.get(), kFreezeProgress);
  // If start fails, HALVEK_TRY returns its error at once and no "done" is emitted.
  HALVEK_TRY(started, start(frame, command_env(), wallet_id));
  HALVEK_TRY(
      signature, frame.run([conn = started.conn, secret = started.vault.secret_key, token_account, mint, freeze] {
        return AccountManager::change_account_freeze_state(command_env(), conn, secret, token_account, mint, freeze);
      }));
  // Reached only after the run succeeded.
  frame.emit("done");
  return Json(std::move(signature));
}

// Without an RPC URL in the session, the mainnet-beta URL decides the cluster.
std::string history_cluster() { return sol::detect_cluster(session::get_rpc_url().value_or(session::kMainnetBetaUrl)); }

// The history row of a token transfer; borrows from its arguments.
transaction::OutgoingTransfer token_transfer_row(const std::string& signature, const std::string& sender,
                                                 const TokenTransferInput& input, std::int64_t amount,
                                                 std::int64_t timestamp, const std::string& cluster) {
  // Copies every field. The pending row passes an empty signature and the logged row passes the
  // real one.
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
  return transfer;
}

// A transfer whose own checks pass (they keep their texts and stages) has its recipient looked
// at before its first stage: the refusal's text, or none.
std::optional<std::string> refused_recipient(const TokenTransferInput& input) {
  // Any failure of the transfer's own preconditions returns nullopt here, so that the transfer
  // goes on to report that failure with its own text and stage; only a recipient refusal is
  // reported early.
  auto conn = session::connection();
  if (!conn) return std::nullopt;
  auto vault = wallet::WalletDb::get_vault(**conn, input.sender_wallet_id);
  if (!vault || !decode_signing_key(vault->secret_key)) return std::nullopt;
  if (!raw_token_amount(input.amount_ui, input.decimals)) return std::nullopt;
  auto mint = parse_pubkey(util::trim(input.mint), "mint");
  auto recipient = parse_pubkey(util::trim(input.recipient_pubkey), "recipient_pubkey");
  if (!mint || !recipient || !parse_pubkey(util::trim(input.from_token_account), "from_token_account"))
    return std::nullopt;
  // The flag is true only when program is exactly "2022"; an absent or other value gives false.
  const TokenDestination token{*mint, input.program && *input.program == "2022"};
  auto check = check_recipient(session::rpc_client(), *recipient, token);
  // The check's error becomes the refusal text.
  if (!check) return std::move(check).error();
  return std::nullopt;
}

}  // namespace

// Both members are lambdas, so each call asks the session anew instead of reusing a value captured
// when the Env was built.
Env command_env() {
  return {.connection = [] { return session::connection<AccountError>(); },
          .rpc_client = [] { return session::rpc_client(); }};
}

Answer get_accounts(CommandContext& ctx) {
  HALVEK_TRY(wallet_id, ctx.args.text("walletId"));
  HALVEK_TRY(filter, ctx.args.opt_text("filter"));
  HALVEK_TRY(conn, session::connection());
  // Written row by row as it is read: a wallet may hold thousands of accounts.
  std::string text = "[";
  json::TextWriter out(text);
  auto listed = AccountDb::each(*conn, wallet_id, filter.value_or("all"), [&](TokenAccount&& account) {
    // A size above 1 means something follows the '[', so a comma separates records; the first
    // record gets none.
    if (text.size() > 1) out.raw(',');
    write_text(account, out);
  });
  // On failure the partial text is dropped and only the error text is answered.
  if (!listed) return std::unexpected(listed.error().text());
  out.raw(']');
  return json::written(text);
}

Answer transfer_check_recipient(CommandContext& ctx) {
  HALVEK_TRY(recipient_text, ctx.args.text("recipient"));
  HALVEK_TRY(mint_text, ctx.args.opt_text("mint"));
  HALVEK_TRY(program, ctx.args.opt_text("program"));
  // The recipient is parsed directly and gets its own message; the mint goes through parse_pubkey
  // with its label.
  auto recipient = solana::Pubkey::parse(util::trim(recipient_text));
  if (!recipient) return std::unexpected("invalid recipient pubkey: " + recipient.error().text());
  std::optional<TokenDestination> token;
  // Without a mint, token stays empty and only the recipient is checked.
  if (mint_text) {
    auto mint = parse_pubkey(util::trim(*mint_text), "mint");
    if (!mint) return std::unexpected(mint.error().text());
    token = TokenDestination{*mint, program && *program == "2022"};
  }
  return to_answer(check_recipient(session::rpc_client(), *recipient, token));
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
  // A refusal returns before the frame exists, so no progress event is emitted for it.
  if (auto refused = refused_recipient(input)) return std::unexpected(std::move(*refused));
  const OperationFrame frame(ctx.app.get(), kTransferProgress);
  HALVEK_TRY(started, start(frame, command_env(), input.sender_wallet_id));
  const std::string sender = started.vault.public_key;
  // Clamped at zero should the clock read before the Unix epoch.
  const std::int64_t timestamp = std::max<std::int64_t>(0, util::unix_now());
  // These checks come after start so that their failures go through frame.fail. NaN, infinity,
  // zero and negative amounts are refused.
  if (!std::isfinite(input.amount_ui) || input.amount_ui <= 0)
    return std::unexpected(frame.fail("amount_ui must be > 0"));
  // Example: 1.5 with 6 decimals gives 1500000.0, stored as 1500000.
  const double scaled = input.amount_ui * std::pow(10.0, input.decimals);
  // A huge product overflows to infinity and a tiny one can underflow to zero; both are refused.
  if (!std::isfinite(scaled) || scaled <= 0) return std::unexpected(frame.fail("amount_ui invalid for decimals"));
  const std::int64_t amount = history_amount(scaled);

  // The pending row with an empty signature is built inside the task and handed over by pointer,
  // so it lives only for this call.
  HALVEK_TRY(signature, frame.run([conn = started.conn, input, sender, amount, timestamp] {
    const std::string cluster = history_cluster();
    const std::string unsigned_yet;
    const auto pending = token_transfer_row(unsigned_yet, sender, input, amount, timestamp, cluster);
    return AccountManager::net_token_transfer(command_env(), conn, input, &pending);
  }));
  frame.emit("logging");
  // The cluster is read again from the session for the logged row.
  const std::string cluster = history_cluster();
  transaction::log_outgoing("account_transfer_tokens",
                            token_transfer_row(signature, sender, input, amount, timestamp, cluster), started.conn);
  frame.emit("done");
  return Json(sol::SignatureResponse{std::move(signature)});
}

}  // namespace halvek::account
