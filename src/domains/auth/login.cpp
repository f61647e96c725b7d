#include "domains/auth/login.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "domains/config/db.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/util/temp_file.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "schema/schema.hpp"

namespace halvek::auth {

namespace {

std::unexpected<LoginError> failure(std::string_view text) { return std::unexpected(LoginError::unseal_failure(text)); }

std::unexpected<LoginError> failure(std::string_view step, const std::string& detail) {
  return std::unexpected(LoginError::unseal_failure(std::string(step) + detail));
}

// A file that this login made is removed again, with its journal, unless the login succeeded;
// a file that was there before is never touched. Declared before the connection, so the
// connection is closed first. Through a link the made file is the link's target.
class MadeFile {
 public:
  explicit MadeFile(const std::string& path) : path_(sqlite::link_target(path)) {}
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile() {
    if (!made_ || kept_) return;
    ::unlink((path_ + "-journal").c_str());
    ::unlink(path_.c_str());
  }
  void made(bool m) { made_ = m; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool made_ = false;
  bool kept_ = false;
};

// Store, open and connect, shared by both commands.
std::expected<std::shared_ptr<sqlite::Connection>, LoginError> connect_with_schema(const std::string& path,
                                                                                   util::SecretString key,
                                                                                   MadeFile& made) {
  auto db = LoginManager::open_encrypted_db(path, std::move(key));
  if (!db) return failure(db.error());
  auto conn = db->connect();
  if (!conn) return failure("failed to get connection: ", conn.error().text);
  made.made((*conn)->created_file());
  // A failed step leaves its transaction open; dropping `conn` on return rolls it back.
  if (auto r = schema::full_schema(**conn); !r) return failure("migration error: ", r.error().text);
  return std::move(*conn);
}

// The raw "rpc_url" setting, none when the row is missing.
std::expected<std::optional<std::string>, LoginError> stored_rpc_url(sqlite::Connection& conn) {
  auto url = config::db::read_text(conn, "rpc_url");
  if (url) return std::move(*url);
  switch (url.error().step) {
    case config::db::ReadStep::Query:
      return failure("rpc lookup error: ", url.error().error.text);
    case config::db::ReadStep::Row:
      return failure("rpc row error: ", url.error().error.text);
    case config::db::ReadStep::Decode:
      break;
  }
  return failure("rpc decode error: ", url.error().error.text);
}

}  // namespace

std::expected<std::shared_ptr<sqlite::Connection>, sqlite::Error> EncryptedDb::connect() const {
  return sqlite::Connection::open(path_, key_);
}

std::expected<std::string, std::string> LoginManager::get_db_path_from_store(AppHandle& app) {
  auto store = app.store("store.json");
  if (!store) return std::unexpected("store open error: " + store.error());
  auto value = (*store)->get("db_path");
  if (!value) return std::unexpected(std::string("db_path not found in store"));
  if (!value->is_string()) return std::unexpected(std::string("db_path must be a string"));
  auto path = value->get<std::string>();
  if (path.empty()) return std::unexpected(std::string("db_path is empty"));
  // The file layer takes a C string: the part after a NUL would be cut off silently.
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("db_path must not contain a NUL character"));
  return path;
}

std::expected<std::string, LoginError> LoginManager::default_rpc_url_for_cluster(std::string_view cluster) {
  const std::string name = util::to_lower_ascii(util::trim(cluster));
  if (name == "devnet") return std::string(solana::kDevnetUrl);
  if (name == "mainnet" || name == "mainnet-beta") return std::string(solana::kMainnetBetaUrl);
  if (name == "testnet") return std::string(solana::kTestnetUrl);
  return failure("invalid cluster '" + name + "', expected mainnet|testnet|devnet");
}

std::expected<EncryptedDb, std::string> LoginManager::open_encrypted_db(std::string path, util::SecretString key) {
  // With no key the codec would leave every page, seed phrases included, in the clear.
  if (key.empty()) return std::unexpected(std::string("failed to open encrypted db: encryption key must not be empty"));
  return EncryptedDb(std::move(path), std::move(key));
}

std::expected<void, LoginError> LoginManager::init_with_encryption_key(const Env& env, AppHandle& app,
                                                                       util::SecretString key,
                                                                       const std::string& cluster) {
  auto path = get_db_path_from_store(app);
  if (!path) return failure(path.error());
  HALVEK_TRY(endpoint, default_rpc_url_for_cluster(cluster));
  auto db = open_encrypted_db(*path, std::move(key));
  if (!db) return failure(db.error());

  // A new file is built aside and appears complete (schema and both settings) or not at all;
  // an empty file there counts as new. An existing database is brought up to date in place.
  struct stat st {};
  const std::string target = sqlite::link_target(*path);
  const bool exists = ::stat(target.c_str(), &st) == 0;
  std::optional<sqlite::NewFile> fresh;
  std::shared_ptr<sqlite::Connection> in_place;
  if (!exists || (S_ISREG(st.st_mode) && st.st_size == 0)) {
    auto made = sqlite::NewFile::create(*path, db->key_);
    if (!made) return failure("failed to get connection: ", made.error().text);
    fresh.emplace(std::move(*made));
  } else {
    auto conn = db->connect();
    if (!conn) return failure("failed to get connection: ", conn.error().text);
    in_place = std::move(*conn);
  }
  sqlite::Connection& conn = fresh ? fresh->conn() : *in_place;
  // A failed step leaves its transaction open; closing the connection on return rolls it back.
  if (auto r = schema::full_schema(conn); !r) return failure("migration error: ", r.error().text);

  // Both settings in one transaction, so no file has one without the other.
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return failure("insert(cluster) error: ", tx.error().text);
  if (auto r = config::db::set_text(conn, "cluster", cluster); !r)
    return failure("insert(cluster) error: ", r.error().text);
  if (auto r = config::db::set_text(conn, "rpc_url", endpoint); !r)
    return failure("insert(rpc_url) error: ", r.error().text);
  if (auto r = tx->commit(); !r) return failure("insert(rpc_url) error: ", r.error().text);

  if (fresh) {
    if (auto r = fresh->publish(); !r) return failure("failed to get connection: ", r.error().text);
  }

  env.set_authenticated(*path);
  env.set_rpc_url(endpoint);
  // The connection closes here; the connection handed on before, if any, stays.
  return {};
}

std::expected<void, LoginError> LoginManager::unseal_with_encryption_key(const Env& env, AppHandle& app,
                                                                         util::SecretString key) {
  auto path = get_db_path_from_store(app);
  if (!path) return failure(path.error());
  // What a creation killed part-way left beside the file, when no creation came after it.
  util::remove_stale_temps(sqlite::link_target(*path));
  MadeFile made(*path);
  HALVEK_TRY(conn, connect_with_schema(*path, std::move(key), made));
  // Best effort: without them every statement answers the same, only slower.
  (void)schema::ensure_lookup_indexes(*conn);
  env.set_authenticated(*path);

  HALVEK_TRY(url, stored_rpc_url(*conn));
  if (url) env.set_rpc_url(std::move(*url));
  made.keep();
  env.set_db_conn(std::move(conn));
  return {};
}

}  // namespace halvek::auth
