// Commands of the mint register, and of the on-chain mint operations. None of the on-chain ones
// needs an unsealed database; only the account row after a creation with an initial supply uses
// it, best effort.
#include "domains/mint/api.hpp"

#include <cmath>
#include <cstdint>

#include "domains/account/manager.hpp"
#include "domains/mint/db.hpp"
#include "domains/mint/manager.hpp"
#include "platform/invoke/operation.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::mint {
namespace {

// The event names under which the create and mint-more operations report their progress through
// OperationFrame.
constexpr std::string_view kCreateProgress = "mint-create-progress";
constexpr std::string_view kMoreProgress = "mint-more-progress";

// The on-chain operations' client over the session's endpoint.
Env command_env() {
  // The lambda defers the call, so each operation fetches the session's client when it runs rather
  // than when the Env is built.
  return {.rpc_client = [] { return session::rpc_client(); }};
}

}  // namespace

Answer mints_load_with_supply(CommandContext&) {
  // The register commands stop here with the session's error when no connection can be had; the
  // on-chain ones do not.
  HALVEK_TRY(conn, session::connection());
  auto mints = MintDb::load(*conn);
  // Lookalike marks and on-chain supplies are added only to a successful load; a failed load
  // passes through to_answer unchanged.
  if (mints) {
    MintManager::mark_lookalikes(*mints);
    MintManager::read_supplies(session::rpc_client(), *mints);
  }
  return to_answer(std::move(mints));
}

Answer mint_create(CommandContext& ctx) {
  HALVEK_TRY(symbol, ctx.args.text("symbol"));
  HALVEK_TRY(address, ctx.args.text("address"));
  HALVEK_TRY(decimals, ctx.args.integer<std::uint8_t>("decimals"));
  // The order is: arguments, symbol length, connection, symbol check, address check, then the
  // write. A symbol that is too long is therefore refused before the database is touched.
  if (auto e = util::too_long("Symbol", symbol, util::kMaxSymbolChars)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  if (auto hidden = MintManager::check_symbol(symbol); !hidden) return std::unexpected(hidden.error().text());
  if (auto key = MintManager::check_address(symbol, address); !key) return std::unexpected(key.error().text());
  return to_answer(MintDb::create(*conn, symbol, address, decimals));
}

Answer mint_update(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(symbol, ctx.args.text("symbol"));
  HALVEK_TRY(address, ctx.args.text("address"));
  HALVEK_TRY(decimals, ctx.args.integer<std::uint8_t>("decimals"));
  if (auto e = util::too_long("Symbol", symbol, util::kMaxSymbolChars)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  if (auto hidden = MintManager::check_symbol(symbol); !hidden) return std::unexpected(hidden.error().text());
  if (auto key = MintManager::check_address(symbol, address); !key) return std::unexpected(key.error().text());
  // The same checks as mint_create run before the row with this id is rewritten.
  return to_answer(MintDb::update(*conn, id, symbol, address, decimals));
}

Answer mint_delete(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(conn, session::connection());
  return to_answer(MintDb::remove(*conn, id));
}

Answer mint_export_json(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  return to_answer(MintDb::export_mints_json(*conn));
}

Answer mint_import_json(CommandContext& ctx) {
  // The payload is parsed and validated by read_mints_import_json before the connection is taken.
  HALVEK_TRY(payload, ctx.args.record("payload", read_mints_import_json));
  HALVEK_TRY(conn, session::connection());
  return to_answer(MintManager::import_mints_json(*conn, payload));
}

Answer mint_create_onchain(CommandContext& ctx) {
  HALVEK_TRY(input, ctx.args.record("input", read_create_mint_input));
  // Progress goes to the command's app under kCreateProgress as "starting", "db_upsert" when a row
  // is recorded, and "done".
  const OperationFrame frame(ctx.app.get(), kCreateProgress);
  frame.emit("starting");
  // The account row goes to the database unsealed when the command began, if there was one.
  const auto conn = session::connection<AccountError>();
  // Copied out because input is moved into the lambda on the next line.
  const std::uint8_t decimals = input.decimals;
  // If the on-chain creation fails, that error is returned at once and "done" is never emitted.
  HALVEK_TRY(created,
             frame.run([input = std::move(input)] { return MintManager::net_create_mint(command_env(), input); }));
  // A recipient token account exists only when the creation minted an initial supply, so only then
  // is a row written.
  if (created.response.recipient_ata) {
    frame.emit("db_upsert");
    // The row is recorded with an amount of 0, the mint's decimals and the internal origin. With
    // no connection, the connection's error stands in for the upsert result.
    auto recorded = conn ? account::AccountManager::upsert_account_for_owner_pubkey(
                               *conn, created.recipient_owner, *created.response.recipient_ata, created.response.mint,
                               created.response.program, 0, decimals, false, account::kOriginInternal)
                         : std::unexpected(conn.error());
    // A failed row is only logged: the mint already exists on chain, so the command still returns
    // its response.
    if (!recorded) util::warn("upsert_account_for_owner_pubkey after mint create failed: " + recorded.error().text());
  }
  frame.emit("done");
  return Json(created.response);
}

Answer mint_mint_to_existing(CommandContext& ctx) {
  HALVEK_TRY(input, ctx.args.record("input", read_mint_to_existing_input));
  const OperationFrame frame(ctx.app.get(), kMoreProgress);
  frame.emit("starting");
  HALVEK_TRY(response,
             frame.run([input = std::move(input)] { return MintManager::net_mint_to_existing(command_env(), input); }));
  frame.emit("done");
  return Json(response);
}

Answer mint_set_mint_authority(CommandContext& ctx) {
  HALVEK_TRY(input, ctx.args.record("input", read_set_mint_authority_input));
  // No progress events for this one.
  const OperationFrame frame(nullptr, {});
  // The frame still runs the operation; only its events are dropped. On success the answer is
  // null.
  auto set =
      frame.run([input = std::move(input)] { return MintManager::net_set_mint_authority(command_env(), input); });
  if (!set) return std::unexpected(std::move(set).error());
  return Json(nullptr);
}

Answer mint_get_onchain_info(CommandContext& ctx) {
  HALVEK_TRY(mint_address, ctx.args.text("mintAddress"));
  // Surrounding white space is trimmed before parsing, and the error message quotes the trimmed
  // text.
  const std::string trimmed(util::trim(mint_address));
  auto mint = solana::Pubkey::parse(trimmed);
  if (!mint) return std::unexpected("invalid mint address `" + trimmed + "`: " + mint.error().text());
  // The RPC call runs on a blocking thread. join() gives a nested result: the outer layer is the
  // task's own failure and the inner layer is the RPC error.
  auto joined = runtime::spawn_blocking([key = *mint] { return session::rpc_client().get_token_supply(key); }).join();
  if (!joined) return std::unexpected(joined.error().text);
  if (!*joined) return std::unexpected("get_token_supply: " + joined->error().text());
  const solana::TokenAmount& supply = **joined;
  // The supply's raw amount string goes through the same float grammar as the quote.
  auto raw = parse_float_literal(supply.amount);
  if (!raw) return std::unexpected("parse `" + supply.amount + "`: " + raw.error());
  // The UI value is the raw amount divided by 10^decimals; for example, "1500" with 2 decimals
  // gives 15.0. The raw string and the decimals are returned alongside it.
  return Json(
      MintOnchainInfo{mint->to_base58(), supply.amount, supply.decimals, *raw / std::pow(10.0, supply.decimals)});
}

}  // namespace halvek::mint
