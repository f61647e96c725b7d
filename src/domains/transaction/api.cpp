/*
 * Serves the two history commands, each opening a TransactionManager on the session's connection
 * for one call.
 */
#include "domains/transaction/api.hpp"

#include <cstdint>

#include "domains/transaction/manager.hpp"
#include "domains/transaction/payment.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::transaction {

Answer list_transactions(CommandContext& ctx) {
  // An absent or null limit or offset leaves an empty optional; a value outside std::uint32_t
  // fails the command.
  HALVEK_TRY(limit, ctx.args.opt_integer<std::uint32_t>("limit"));
  HALVEK_TRY(offset, ctx.args.opt_integer<std::uint32_t>("offset"));
  HALVEK_TRY(conn, session::connection());
  auto manager = TransactionManager::create(std::move(conn));
  // Defaults: 200 rows from offset 0.
  return to_answer(manager.db.list_transactions(limit.value_or(200), offset.value_or(0)));
}

Answer transaction_settle_pending(CommandContext&) {
  HALVEK_TRY(conn, session::connection());
  auto manager = TransactionManager::create(std::move(conn));
  // Pending rows are checked against the session's RPC client and the database handle of this
  // manager.
  HALVEK_TRY(settlement, settle_pending(session::rpc_client(), manager.db));
  Json out = Json::object();
  out["pending"] = Json(std::move(settlement.pending));
  out["settled"] = Json(std::move(settlement.settled));
  return out;
}

}  // namespace halvek::transaction
