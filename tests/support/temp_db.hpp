#pragma once
// Test fixture for anything that needs the database: a fresh page-encrypted file with the
// full schema applied, in a private temporary directory.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sqlite/sqlite.hpp"
#include "support/recording_app.hpp"  // TempDir

namespace halvek::testing {

inline constexpr const char* kTestDbKey = "test-key";

// A keyed database file "test.db" in its own TempDir, brought to the latest schema.
// Failures to set it up throw std::runtime_error (the test then fails with that text).
class TempDb {
 public:
  explicit TempDb(std::string key = kTestDbKey);
  // Drops the session's connection too if `use_in_session` handed it over.
  ~TempDb();
  TempDb(const TempDb&) = delete;
  TempDb& operator=(const TempDb&) = delete;

  const std::shared_ptr<sqlite::Connection>& conn() const { return conn_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::string& key() const { return key_; }

  // Makes this connection the session's, as an unseal does; undone (session::logout) on destruction.
  void use_in_session();
  // Closes the connection (dropping this fixture's reference) and opens the file anew with the schema.
  void reopen();
  // Closes this fixture's connection; conn() is null until reopen().
  void close();

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::string key_;
  std::shared_ptr<sqlite::Connection> conn_;
  bool in_session_ = false;
};

// Opens `path` with `key` and the full schema, throwing on failure.
std::shared_ptr<sqlite::Connection> open_with_schema(const std::filesystem::path& path, const std::string& key);

}  // namespace halvek::testing
