#include "domains/config/db.hpp"

#include "platform/util/try.hpp"

namespace halvek::config::db {

std::expected<std::optional<std::string>, sqlite::Error> get_text(sqlite::Connection& conn, const std::string& key) {
  HALVEK_TRY(rows, conn.query("SELECT value FROM config WHERE key = ?1 LIMIT 1", {key}));
  HALVEK_TRY(row, rows.next());
  if (!row) return std::optional<std::string>{};
  HALVEK_TRY(value, row->get_text(0));
  return std::optional<std::string>(std::move(value));
}

std::expected<void, sqlite::Error> set_text(sqlite::Connection& conn, const std::string& key, const std::string& value) {
  auto r = conn.execute(
      "INSERT INTO config (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, value});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

}  // namespace halvek::config::db
