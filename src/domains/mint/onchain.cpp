/*
 * Four mint command handlers, each reading and checking its argument and then answering that the
 * command is not implemented. The three write commands need an `input` argument that is a JSON
 * object, checked by placeholder_record. The info command needs a text `mintAddress`. A failed
 * read ends the handler through HALVEK_TRY before the not-implemented answer is reached.
 */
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

Answer mint_create_onchain(CommandContext& ctx) {
  HALVEK_TRY(arg_input, ctx.args.record("input", placeholder_record));
  (void)arg_input;
  return not_implemented("mint_create_onchain");
}

Answer mint_mint_to_existing(CommandContext& ctx) {
  HALVEK_TRY(arg_input, ctx.args.record("input", placeholder_record));
  (void)arg_input;
  return not_implemented("mint_mint_to_existing");
}

Answer mint_set_mint_authority(CommandContext& ctx) {
  HALVEK_TRY(arg_input, ctx.args.record("input", placeholder_record));
  (void)arg_input;
  return not_implemented("mint_set_mint_authority");
}

Answer mint_get_onchain_info(CommandContext& ctx) {
  HALVEK_TRY(arg_mintAddress, ctx.args.text("mintAddress"));
  (void)arg_mintAddress;
  return not_implemented("mint_get_onchain_info");
}

}  // namespace halvek::mint
