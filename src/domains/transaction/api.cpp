#include "domains/transaction/api.hpp"

#include <cstdint>

#include "domains/transaction/manager.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::transaction {

Answer list_transactions(CommandContext& ctx) {
  HALVEK_TRY(limit, ctx.args.opt_integer<std::uint32_t>("limit"));
  HALVEK_TRY(offset, ctx.args.opt_integer<std::uint32_t>("offset"));
  HALVEK_TRY(conn, session::connection());
  auto manager = TransactionManager::create(std::move(conn));
  return to_answer(manager.db.list_transactions(limit.value_or(200), offset.value_or(0)));
}

}  // namespace halvek::transaction
