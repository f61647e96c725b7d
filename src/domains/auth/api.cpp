/*
 * Exposes the unseal and first-run commands. Each reads its arguments from the command context,
 * wraps the key in a SecretString and hands LoginManager the session-backed Env from command_env,
 * then turns the result into an Answer.
 */
#include "domains/auth/api.hpp"

#include <cstdint>

#include "domains/auth/login.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::auth {

namespace {
// Worded as a store open error, the same prefix get_db_path_from_store uses when the store cannot
// be opened.
std::expected<void, LoginError> no_app() {
  return std::unexpected(LoginError::unseal_failure("store open error: no application handle"));
}
}  // namespace

Env command_env() {
  return {.set_authenticated = [](std::string path) { session::set_authenticated(std::move(path)); },
          .set_rpc_url = [](std::string url) { session::set_rpc_url(std::move(url)); },
          .set_db_conn = [](std::shared_ptr<sqlite::Connection> conn) { session::set_db_conn(std::move(conn)); }};
}

Answer unseal_database_with_encryption_key(CommandContext& ctx) {
  HALVEK_TRY(arg_encryptionKey, ctx.args.text("encryptionKey"));
  util::SecretString key(std::move(arg_encryptionKey));
  // Arguments are read before the handle is checked, so a bad or missing key answers with the
  // argument error rather than this one.
  if (!ctx.app) return to_answer(no_app());
  return to_answer(LoginManager::unseal_with_encryption_key(command_env(), *ctx.app, std::move(key)));
}

Answer db_init_with_encryption_key_cmd(CommandContext& ctx) {
  HALVEK_TRY(arg_encryptionKey, ctx.args.text("encryptionKey"));
  util::SecretString key(std::move(arg_encryptionKey));
  // The cluster is passed as typed; trimming and lower-casing happen later, in
  // default_rpc_url_for_cluster.
  HALVEK_TRY(arg_cluster, ctx.args.text("cluster"));
  if (!ctx.app) return to_answer(no_app());
  return to_answer(LoginManager::init_with_encryption_key(command_env(), *ctx.app, std::move(key), arg_cluster));
}

}  // namespace halvek::auth
