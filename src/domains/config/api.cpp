#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::config {

Answer config_get(CommandContext& ctx) {
  HALVEK_TRY(arg_key, ctx.args.text("key"));
  (void)arg_key;
  return not_implemented("config_get");
}

Answer config_set(CommandContext& ctx) {
  HALVEK_TRY(arg_key, ctx.args.text("key"));
  (void)arg_key;
  HALVEK_TRY(arg_value, ctx.args.any("value"));
  (void)arg_value;
  return not_implemented("config_set");
}

Answer save_topology_config(CommandContext& ctx) {
  HALVEK_TRY(arg_topology, ctx.args.any("topology"));
  (void)arg_topology;
  return not_implemented("save_topology_config");
}

Answer load_topology_config(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("load_topology_config");
}

}  // namespace halvek::config
