/*
 * Command handlers over the session: logout answers JSON null; the URL command passes text
 * argument url to set_rpc_url_cmd.
 */
#include "session/commands.hpp"

#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::session {

Answer logout_cmd(CommandContext&) {
  logout();
  return Json(nullptr);
}

Answer set_rpc_url_command(CommandContext& ctx) {
  HALVEK_TRY(url, ctx.args.text("url"));
  return to_answer(set_rpc_url_cmd(url));
}

}  // namespace halvek::session
