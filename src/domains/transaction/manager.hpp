#pragma once
// The owner of one TransactionDb for the length of one command.
#include <memory>

#include "domains/transaction/db.hpp"

namespace halvek::transaction {

class TransactionManager {
 public:
  // Holds its own handle on `conn`, the command's connection.
  static TransactionManager create(std::shared_ptr<sqlite::Connection> conn);

  TransactionDb db;

 private:
  explicit TransactionManager(TransactionDb db) : db(std::move(db)) {}
};

}  // namespace halvek::transaction
