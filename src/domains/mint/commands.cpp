// Commands of the mint register.
#include <cstdint>

#include "domains/mint/manager.hpp"
#include "lib/command_bodies.hpp"
#include "platform/util/try.hpp"

namespace halvek::mint {

Answer mints_load_with_supply(CommandContext&) { return to_answer(MintManager::load()); }

Answer mint_create(CommandContext& ctx) {
  HALVEK_TRY(symbol, ctx.args.text("symbol"));
  HALVEK_TRY(address, ctx.args.text("address"));
  HALVEK_TRY(decimals, ctx.args.integer<std::uint8_t>("decimals"));
  return to_answer(MintManager::create(symbol, address, decimals));
}

Answer mint_update(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(symbol, ctx.args.text("symbol"));
  HALVEK_TRY(address, ctx.args.text("address"));
  HALVEK_TRY(decimals, ctx.args.integer<std::uint8_t>("decimals"));
  return to_answer(MintManager::update(id, symbol, address, decimals));
}

Answer mint_delete(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  return to_answer(MintManager::remove(id));
}

Answer mint_export_json(CommandContext&) { return to_answer(MintManager::export_mints_json()); }

Answer mint_import_json(CommandContext& ctx) {
  HALVEK_TRY(payload, ctx.args.record("payload", read_mints_import_json));
  return to_answer(MintManager::import_mints_json(payload));
}

}  // namespace halvek::mint
