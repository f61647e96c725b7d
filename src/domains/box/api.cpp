#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::box {

Answer wallet_box_list(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("wallet_box_list");
}

Answer wallet_box_create(CommandContext& ctx) {
  HALVEK_TRY(arg_title, ctx.args.text("title"));
  (void)arg_title;
  HALVEK_TRY(arg_description, ctx.args.text("description"));
  (void)arg_description;
  return not_implemented("wallet_box_create");
}

Answer wallet_box_save(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  HALVEK_TRY(arg_title, ctx.args.text("title"));
  (void)arg_title;
  HALVEK_TRY(arg_description, ctx.args.text("description"));
  (void)arg_description;
  return not_implemented("wallet_box_save");
}

Answer wallet_box_delete(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  return not_implemented("wallet_box_delete");
}

Answer wallet_box_stats(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("wallet_box_stats");
}

Answer wallet_box_seed_phrase(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  HALVEK_TRY(arg_password, ctx.args.text("password"));
  (void)arg_password;
  return not_implemented("wallet_box_seed_phrase");
}

}  // namespace halvek::box
