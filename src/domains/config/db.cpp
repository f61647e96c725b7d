/*
 * Reads and writes the config table's text values with bound parameters. read_text tags each
 * failure with the step it failed at. get_text drops that tag and keeps only the engine error.
 * set_text upserts.
 */
#include "domains/config/db.hpp"

#include "platform/util/try.hpp"

namespace halvek::config::db {

std::expected<std::optional<std::string>, ReadError> read_text(sqlite::Connection& conn, const std::string& key) {
  // LIMIT 1 with a single next() means only the first matching row is read.
  auto rows = conn.query("SELECT value FROM config WHERE key = ?1 LIMIT 1", {key});
  if (!rows) return std::unexpected(ReadError{ReadStep::Query, std::move(rows).error()});
  auto row = rows->next();
  if (!row) return std::unexpected(ReadError{ReadStep::Row, std::move(row).error()});
  // The step succeeded but gave no row, so the key is absent: this answers an empty optional, not
  // an error.
  if (!*row) return std::optional<std::string>{};
  // A NULL value column fails here as a Decode step; the tests see "Null value".
  auto value = (*row)->get_text(0);
  if (!value) return std::unexpected(ReadError{ReadStep::Decode, std::move(value).error()});
  return std::optional<std::string>(std::move(*value));
}

std::expected<std::optional<std::string>, sqlite::Error> get_text(sqlite::Connection& conn, const std::string& key) {
  auto value = read_text(conn, key);
  if (!value) return std::unexpected(std::move(value).error().error);
  return std::move(*value);
}

std::expected<void, sqlite::Error> set_text(sqlite::Connection& conn, const std::string& key,
                                            const std::string& value) {
  // The ON CONFLICT upsert keeps one row per key, and excluded.value is the value just offered.
  HALVEK_TRY_VOID(conn.execute(
      "INSERT INTO config (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, value}));
  return {};
}

}  // namespace halvek::config::db
