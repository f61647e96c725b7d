/*
 * Command handlers for boxes. Each one reads its arguments, checks lengths where there are a title
 * and description, takes the session's database connection, runs one BoxDb call or the seed import
 * or lookup, and turns the result into a JSON answer or an error text. Arguments are read before
 * the connection is taken. So a malformed call reports its argument error even when no session is
 * open. The same holds for an overlong title in create, save and seed import.
 */
#include "domains/box/api.hpp"

#include "domains/box/db.hpp"
#include "domains/box/seed_import.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::box {

ScanEnv command_env() {
  // The lambda calls session::rpc_client() each time it is used, so the client comes from the
  // session at scan time rather than when the env is built.
  return {.rpc_client = [] { return session::rpc_client(); }};
}

Answer wallet_box_list(CommandContext&) {
  // With no open session this returns the session's error text; list takes no arguments, so this
  // is its only failure before the query.
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::list(*conn));
}

Answer wallet_box_create(CommandContext& ctx) {
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  // The check comes before the connection, so an overlong title is refused even without a session.
  if (auto e = util::title_or_description_too_long(title, description)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::create(*conn, title, description));
}

Answer wallet_box_save(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  if (auto e = util::title_or_description_too_long(title, description)) return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::save(*conn, id, title, description));
}

Answer wallet_box_delete(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::remove(*conn, id));
}

Answer wallet_box_stats(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::stats(*conn));
}

Answer wallet_box_seed_phrase(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  // Read as the interface sends it, but nothing is stored to check it against.
  HALVEK_TRY(password, ctx.args.text("password"));
  (void)password;
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::seed_phrase(*conn, id));
}

Answer import_box_from_seed_cmd(CommandContext& ctx) {
  // The payload is one record decoded by read_seed_recover_request, not separate top-level fields.
  HALVEK_TRY(request, ctx.args.record("payload", read_seed_recover_request));
  if (auto e = util::title_or_description_too_long(request.title, request.description))
    return std::unexpected(std::move(*e));
  HALVEK_TRY(conn, session::connection());
  // Unlike the BoxDb calls, the import gets the connection handle itself and the app, not a
  // dereferenced connection.
  auto result = import_from_seed(conn, ctx.app, request, command_env());
  if (!result) return std::unexpected(result.error().text());
  return Json(*result);
}

Answer wallet_box_find_by_seed(CommandContext& ctx) {
  HALVEK_TRY(text, ctx.args.text("seedPhrase"));
  // From here on the phrase is held only as a SecretString.
  const util::SecretString phrase(std::move(text));
  HALVEK_TRY(conn, session::connection());
  auto found = box_with_phrase(*conn, phrase);
  // Three outcomes: a lookup error becomes its text, no match becomes JSON null, a match becomes
  // the box's JSON.
  if (!found) return std::unexpected(found.error().text());
  if (!*found) return Json(nullptr);
  return Json(**found);
}

}  // namespace halvek::box
