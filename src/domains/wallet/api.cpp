#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::wallet {

namespace {

// Until the record is read field by field, only its presence as an object is checked.
std::expected<Json, std::string> placeholder_record(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  return v;
}

}  // namespace

Answer wallet_delete(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  return not_implemented("wallet_delete");
}

Answer wallet_save(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  HALVEK_TRY(arg_title, ctx.args.text("title"));
  (void)arg_title;
  HALVEK_TRY(arg_description, ctx.args.text("description"));
  (void)arg_description;
  return not_implemented("wallet_save");
}

Answer wallet_list_all(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("wallet_list_all");
}

Answer wallet_list_for_box(CommandContext& ctx) {
  HALVEK_TRY(arg_boxId, ctx.args.text("boxId"));
  (void)arg_boxId;
  return not_implemented("wallet_list_for_box");
}

Answer wallet_list_with_box(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("wallet_list_with_box");
}

Answer wallet_list_with_box_and_secret(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("wallet_list_with_box_and_secret");
}

Answer wallet_get_vault(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  return not_implemented("wallet_get_vault");
}

Answer wallet_create(CommandContext& ctx) {
  HALVEK_TRY(arg_boxId, ctx.args.text("boxId"));
  (void)arg_boxId;
  HALVEK_TRY(arg_title, ctx.args.text("title"));
  (void)arg_title;
  HALVEK_TRY(arg_description, ctx.args.text("description"));
  (void)arg_description;
  HALVEK_TRY(arg_keyScheme, ctx.args.opt_record("keyScheme", placeholder_record));
  (void)arg_keyScheme;
  return not_implemented("wallet_create");
}

Answer wallet_import_with_secret(CommandContext& ctx) {
  HALVEK_TRY(arg_boxId, ctx.args.text("boxId"));
  (void)arg_boxId;
  HALVEK_TRY(arg_title, ctx.args.text("title"));
  (void)arg_title;
  HALVEK_TRY(arg_description, ctx.args.text("description"));
  (void)arg_description;
  HALVEK_TRY(arg_base58Secret, ctx.args.text("base58Secret"));
  (void)arg_base58Secret;
  return not_implemented("wallet_import_with_secret");
}

Answer wallet_create_watch_only(CommandContext& ctx) {
  HALVEK_TRY(arg_boxId, ctx.args.text("boxId"));
  (void)arg_boxId;
  HALVEK_TRY(arg_title, ctx.args.text("title"));
  (void)arg_title;
  HALVEK_TRY(arg_description, ctx.args.text("description"));
  (void)arg_description;
  HALVEK_TRY(arg_publicKey, ctx.args.text("publicKey"));
  (void)arg_publicKey;
  return not_implemented("wallet_create_watch_only");
}

}  // namespace halvek::wallet
