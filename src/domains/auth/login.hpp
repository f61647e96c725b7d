#pragma once
// Creating and unsealing the one database file. Both take the file's path from the shell's
// "store.json", open it with the page cipher and the typed key, bring the schema up to date
// and hand the outcome on through `Env`; only unsealing hands on the connection. Every failure
// is a LoginError UnsealFailure ("Unseal failure: " + the step's text). Safe to call from any
// thread.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "platform/invoke/command.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/secret.hpp"

namespace halvek::auth {

// A database file with its cipher configuration; nothing has touched the file yet.
class EncryptedDb {
 public:
  // Opens the file (creating it when missing) and applies the cipher and the key.
  std::expected<std::shared_ptr<sqlite::Connection>, sqlite::Error> connect() const;
  const std::string& path() const { return path_; }

 private:
  friend class LoginManager;
  EncryptedDb(std::string path, util::SecretString key) : path_(std::move(path)), key_(std::move(key)) {}
  std::string path_;
  util::SecretString key_;
};

// Where a login leaves what it opened, handed in by the commands.
struct Env {
  std::function<void(std::string path)> set_authenticated;
  std::function<void(std::string url)> set_rpc_url;
  std::function<void(std::shared_ptr<sqlite::Connection> conn)> set_db_conn;
};

class LoginManager {
 public:
  // "db_path" of the store file, exactly as stored (blanks included). Texts: "store open error: {}",
  // "db_path not found in store", "db_path must be a string", "db_path is empty".
  static std::expected<std::string, std::string> get_db_path_from_store(AppHandle& app);

  // The public JSON-RPC endpoint of a cluster name, after trimming and ASCII lower-casing:
  // devnet, testnet, mainnet or mainnet-beta.
  static std::expected<std::string, LoginError> default_rpc_url_for_cluster(std::string_view cluster);

  // "failed to open encrypted db: {}"; an empty key is refused here, before the file is touched.
  static std::expected<EncryptedDb, std::string> open_encrypted_db(std::string path, util::SecretString key);

  // Creates (or re-initialises) the file for `cluster`, writing the raw settings "cluster"
  // (as passed) and "rpc_url"; sets the path and endpoint through `env`, not the connection. A
  // new file appears at the path only complete, schema and both settings, and private.
  static std::expected<void, LoginError> init_with_encryption_key(const Env& env, AppHandle& app,
                                                                  util::SecretString key, const std::string& cluster);

  // Opens the file and hands its connection on through `env`, with the stored "rpc_url" as the
  // endpoint when there is one.
  static std::expected<void, LoginError> unseal_with_encryption_key(const Env& env, AppHandle& app,
                                                                    util::SecretString key);
};

}  // namespace halvek::auth
