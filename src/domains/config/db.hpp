#pragma once
// The `config` table's statements: one row per key, the value as stored text.
#include <expected>
#include <optional>
#include <string>

#include "platform/sqlite/sqlite.hpp"

namespace halvek::config::db {

// The stored text of `key`; none when the key has no row.
std::expected<std::optional<std::string>, sqlite::Error> get_text(sqlite::Connection& conn, const std::string& key);

// As get_text, saying which step failed, for a caller that words each one.
enum class ReadStep { Query, Row, Decode };
struct ReadError {
  ReadStep step;
  sqlite::Error error;
};
std::expected<std::optional<std::string>, ReadError> read_text(sqlite::Connection& conn, const std::string& key);

// Inserts the row, or replaces the value of the row `key` already has.
std::expected<void, sqlite::Error> set_text(sqlite::Connection& conn, const std::string& key, const std::string& value);

}  // namespace halvek::config::db
