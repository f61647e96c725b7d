#pragma once
// The owner of one TransactionDb for the length of one command.
#include <expected>
#include <string>

#include "domains/transaction/db.hpp"

namespace halvek::transaction {

class TransactionManager {
 public:
  // Takes its own handle on the session's connection; fails with the session's text when the
  // database is not unsealed.
  static std::expected<TransactionManager, std::string> create();

  TransactionDb db;

 private:
  explicit TransactionManager(TransactionDb db) : db(std::move(db)) {}
};

}  // namespace halvek::transaction
