/*
 * Implements the wallet commands. Each one reads its named arguments from the command context,
 * then takes the session's database connection, then hands the result of one WalletDb or sync call
 * to to_answer. Arguments are read and checked before the connection is asked for, so a malformed
 * call is refused with an argument error even when no session is open. command_env gives the
 * balance sync its RPC client.
 */
#include "domains/wallet/api.hpp"

#include "domains/wallet/db.hpp"
#include "domains/wallet/sync.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::wallet {

Env command_env() {
  // The lambda asks the session for its client each time it is called, not when the Env is built.
  return {.rpc_client = [] { return session::rpc_client(); }};
}

Answer wallet_delete(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::remove(*conn, id));
}

Answer wallet_save(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  // Length limits are checked before the connection is taken, so texts that are too long never
  // reach the database.
  if (auto e = util::title_or_description_too_long(title, description)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::save(*conn, id, title, description));
}

Answer wallet_list_all(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::load_all(*conn));
}

Answer wallet_list_for_box(CommandContext& ctx) {
  HALVEK_TRY(box_id, ctx.args.text("boxId"));
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::load_for_box(*conn, box_id));
}

Answer wallet_list_with_box(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::list_wallets_with_box(*conn));
}

Answer wallet_list_with_box_and_secret(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::list_wallets_with_box_and_secret(*conn));
}

Answer wallet_get_vault(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::get_vault(*conn, id));
}

Answer wallet_create(CommandContext& ctx) {
  HALVEK_TRY(box_id, ctx.args.text("boxId"));
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  // keyScheme may be absent or null, and either one falls back to SolanaEd25519 below.
  HALVEK_TRY(key_scheme, ctx.args.opt_record("keyScheme", read_key_scheme));
  if (auto e = util::title_or_description_too_long(title, description)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  return to_answer(
      WalletDb::create(*conn, box_id, title, description, key_scheme.value_or(WalletKeyScheme::SolanaEd25519)));
}

Answer wallet_import_with_secret(CommandContext& ctx) {
  HALVEK_TRY(box_id, ctx.args.text("boxId"));
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  HALVEK_TRY(secret_text, ctx.args.text("base58Secret"));
  // The secret is wrapped straight after it is read, before the checks that can return early, so
  // it is held as a SecretString on every path from here on.
  const util::SecretString secret(std::move(secret_text));
  if (auto e = util::title_or_description_too_long(title, description)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::import_with_secret(*conn, box_id, title, description, secret));
}

Answer wallet_create_watch_only(CommandContext& ctx) {
  HALVEK_TRY(box_id, ctx.args.text("boxId"));
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  HALVEK_TRY(public_key, ctx.args.text("publicKey"));
  if (auto e = util::title_or_description_too_long(title, description)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  return to_answer(WalletDb::create_watch_only(*conn, box_id, title, description, public_key));
}

Answer wallet_sync_all_sol_balances(CommandContext& ctx) {
  (void)ctx;
  HALVEK_TRY(conn, session::connection());
  // Passes the connection handle as returned, not the dereferenced connection that the other
  // commands pass.
  return to_answer(sync_all_wallet_sol_balances_to_db(command_env(), conn));
}

}  // namespace halvek::wallet
