/*
 * Builds a TransactionManager holding a TransactionDb on the given connection.
 */
#include "domains/transaction/manager.hpp"

namespace halvek::transaction {

TransactionManager TransactionManager::create(std::shared_ptr<sqlite::Connection> conn) {
  return TransactionManager(TransactionDb(std::move(conn)));
}

}  // namespace halvek::transaction
