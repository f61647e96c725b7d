// Commands of the mint register.
#include <cstdint>

#include "domains/mint/api.hpp"
#include "domains/mint/db.hpp"
#include "domains/mint/manager.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::mint {

// The register is read first, and supplies are filled in only when that read succeeded, so a
// failed read reaches the answer as its error and sends no RPC request.
Answer mints_load_with_supply(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  auto mints = MintDb::load(*conn);
  if (mints) MintManager::read_supplies(session::rpc_client(), *mints);
  return to_answer(std::move(mints));
}

Answer mint_create(CommandContext& ctx) {
  HALVEK_TRY(symbol, ctx.args.text("symbol"));
  HALVEK_TRY(address, ctx.args.text("address"));
  // Read as a u8, so -1 or 256 fail argument parsing with an "expected u8" text before any other
  // check, and every value up to 255 passes here.
  HALVEK_TRY(decimals, ctx.args.integer<std::uint8_t>("decimals"));
  // The length check runs before the session is asked for its connection, so an over-long symbol
  // is refused even while the database is sealed.
  if (auto e = util::too_long("Symbol", symbol, util::kMaxSymbolChars))
    return std::unexpected(WalletError::internal(*e).text());
  HALVEK_TRY(conn, session::connection());
  return to_answer(MintDb::create(*conn, symbol, address, decimals));
}

Answer mint_update(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(symbol, ctx.args.text("symbol"));
  HALVEK_TRY(address, ctx.args.text("address"));
  HALVEK_TRY(decimals, ctx.args.integer<std::uint8_t>("decimals"));
  if (auto e = util::too_long("Symbol", symbol, util::kMaxSymbolChars))
    return std::unexpected(WalletError::internal(*e).text());
  HALVEK_TRY(conn, session::connection());
  // An id that matches no row comes back as the not-found error from MintDb::update.
  return to_answer(MintDb::update(*conn, id, symbol, address, decimals));
}

Answer mint_delete(CommandContext& ctx) {
  HALVEK_TRY(id, ctx.args.text("id"));
  HALVEK_TRY(conn, session::connection());
  return to_answer(MintDb::remove(*conn, id));
}

Answer mint_export_json(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  return to_answer(MintDb::export_mints_json(*conn));
}

Answer mint_import_json(CommandContext& ctx) {
  HALVEK_TRY(payload, ctx.args.record("payload", read_mints_import_json));
  HALVEK_TRY(conn, session::connection());
  return to_answer(MintDb::import_mints_json(*conn, payload));
}

}  // namespace halvek::mint
