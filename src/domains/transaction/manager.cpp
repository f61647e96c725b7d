#include "domains/transaction/manager.hpp"

#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::transaction {

std::expected<TransactionManager, std::string> TransactionManager::create() {
  HALVEK_TRY(conn, session::connection());
  return TransactionManager(TransactionDb(std::move(conn)));
}

}  // namespace halvek::transaction
