/*
 * Opens keyed database files with the full schema for tests. A TempDb can hand its connection to
 * the global session on request, and session::logout undoes that when the TempDb is destroyed.
 */
#include "support/temp_db.hpp"

#include <stdexcept>

#include "schema/schema.hpp"
#include "session/session.hpp"

namespace halvek::testing {

std::shared_ptr<sqlite::Connection> open_with_schema(const std::filesystem::path& path, const std::string& key) {
  auto conn = sqlite::Connection::open(path.string(), util::SecretString(key));
  if (!conn) throw std::runtime_error("open " + path.string() + ": " + conn.error().text);
  if (auto r = schema::full_schema(**conn); !r) throw std::runtime_error("schema: " + r.error().text);
  return *conn;
}

// path_ is built from dir_, which is declared first and so is already constructed.
TempDb::TempDb(std::string key) : path_(dir_.path() / "test.db"), key_(std::move(key)) {
  conn_ = open_with_schema(path_, key_);
}

TempDb::~TempDb() {
  if (in_session_) session::logout();
}

void TempDb::use_in_session() {
  session::set_db_conn(conn_);
  in_session_ = true;
}

void TempDb::close() { conn_.reset(); }

void TempDb::reopen() {
  conn_.reset();
  conn_ = open_with_schema(path_, key_);
}

}  // namespace halvek::testing
