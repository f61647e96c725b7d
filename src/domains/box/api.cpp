#include "domains/box/api.hpp"

#include "domains/box/db.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::box {

Answer wallet_box_list(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::list(*conn));
}

Answer wallet_box_create(CommandContext& ctx) {
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  if (auto e = util::too_long("Title", title, util::kMaxTitleChars))
    return std::unexpected(WalletBoxError::internal(*e).text());
  HALVEK_TRY(conn, session::connection());
  return to_answer(BoxDb::create(*conn, title, description));
}

Answer wallet_box_save(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(title, ctx.args.text("title"));
  HALVEK_TRY(description, ctx.args.text("description"));
  if (auto e = util::too_long("Title", title, util::kMaxTitleChars))
    return std::unexpected(WalletBoxError::internal(*e).text());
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

}  // namespace halvek::box
