#include "domains/transaction/manager.hpp"

#include "session/session.hpp"

namespace halvek::transaction {

std::expected<TransactionManager, std::string> TransactionManager::create() {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(conn.error().text());
  return TransactionManager(TransactionDb(std::move(*conn)));
}

}  // namespace halvek::transaction
