#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::mint {

namespace {

// Until the record is read field by field, only its presence as an object is checked.
std::expected<Json, std::string> placeholder_record(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  return v;
}

}  // namespace

Answer mints_load_with_supply(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("mints_load_with_supply");
}

Answer mint_create(CommandContext& ctx) {
  HALVEK_TRY(arg_symbol, ctx.args.text("symbol"));
  (void)arg_symbol;
  HALVEK_TRY(arg_address, ctx.args.text("address"));
  (void)arg_address;
  HALVEK_TRY(arg_decimals, ctx.args.integer<std::uint8_t>("decimals"));
  (void)arg_decimals;
  return not_implemented("mint_create");
}

Answer mint_update(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  HALVEK_TRY(arg_symbol, ctx.args.text("symbol"));
  (void)arg_symbol;
  HALVEK_TRY(arg_address, ctx.args.text("address"));
  (void)arg_address;
  HALVEK_TRY(arg_decimals, ctx.args.integer<std::uint8_t>("decimals"));
  (void)arg_decimals;
  return not_implemented("mint_update");
}

Answer mint_delete(CommandContext& ctx) {
  HALVEK_TRY(arg_id, ctx.args.text("id"));
  (void)arg_id;
  return not_implemented("mint_delete");
}

Answer mint_export_json(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("mint_export_json");
}

Answer mint_import_json(CommandContext& ctx) {
  HALVEK_TRY(arg_payload, ctx.args.record("payload", placeholder_record));
  (void)arg_payload;
  return not_implemented("mint_import_json");
}

}  // namespace halvek::mint
