/*
 * Implements the four settings commands. Each reads its arguments, builds an Env whose connection
 * comes from the session, and hands off to ConfigManager. The topology commands are get and set
 * pinned to one fixed key.
 */
#include "domains/config/api.hpp"

#include <cstdint>

#include "domains/config/manager.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::config {

namespace {
// This is an ordinary config key, so config_get with key "topology_cache" reads what
// save_topology_config stored.
constexpr const char* kTopologyKey = "topology_cache";

// The settings of the database the session holds.
Env command_env() {
  // The lambda defers session::connection() until the manager asks for it, so set_json reports an
  // encode failure before any connection is sought.
  return {.connection = [] { return session::connection(); }};
}

// A missing row and a stored JSON null both answer null, so callers cannot tell them apart.
Answer value_or_null(std::expected<std::optional<Json>, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return r->value_or(Json(nullptr));
}
}  // namespace

Answer config_get(CommandContext& ctx) {
  HALVEK_TRY(arg_key, ctx.args.text("key"));
  return value_or_null(ConfigManager::get_json(command_env(), arg_key));
}

Answer config_set(CommandContext& ctx) {
  HALVEK_TRY(arg_key, ctx.args.text("key"));
  HALVEK_TRY(arg_value, ctx.args.any("value"));
  return to_answer(ConfigManager::set_json(command_env(), arg_key, arg_value));
}

Answer save_topology_config(CommandContext& ctx) {
  HALVEK_TRY(arg_topology, ctx.args.any("topology"));
  return to_answer(ConfigManager::set_json(command_env(), kTopologyKey, arg_topology));
}

Answer load_topology_config(CommandContext& ctx) {
  (void)ctx;
  return value_or_null(ConfigManager::get_json(command_env(), kTopologyKey));
}

}  // namespace halvek::config
