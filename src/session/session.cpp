#include "session/session.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"

namespace halvek::session {
namespace {

template <class T>
struct Guarded {
  std::mutex mutex;
  std::optional<T> value;

  std::optional<T> get() {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(std::optional<T> v) {
    std::optional<T> old;
    {
      std::lock_guard lock(mutex);
      old = std::exchange(value, std::move(v));
    }
    // `old` is released here, outside the lock: dropping the last connection reference closes it.
  }
};

Guarded<std::string>& database_path_slot() {
  static Guarded<std::string> slot;
  return slot;
}
Guarded<DbConn>& db_conn_slot() {
  static Guarded<DbConn> slot;
  return slot;
}
Guarded<std::string>& rpc_url_slot() {
  static Guarded<std::string> slot;
  return slot;
}

// The file a connection has open, by device and inode; none for a connection without a file.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_of(const sqlite::Connection& conn) {
  const char* name = sqlite3_db_filename(conn.handle(), "main");
  struct stat st {};
  if (name == nullptr || *name == '\0' || ::stat(name, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Every connection the session was given that someone still holds, with its file. A second
// connection to a file in this process would meet the first one's locks ("database is locked")
// while commands that began before a logout still write through the first.
class OpenFiles {
 public:
  // The live connection to `conn`'s file if there is one, else `conn`, now remembered.
  DbConn one_per_file(DbConn conn) {
    const auto file = file_of(*conn);
    if (!file) return conn;
    std::lock_guard lock(mutex_);
    std::erase_if(open_, [](const Entry& e) { return e.conn.expired(); });
    for (const auto& e : open_)
      if (e.file == *file)
        if (auto live = e.conn.lock()) return live;
    open_.push_back({*file, conn});
    return conn;
  }

 private:
  struct Entry {
    FileId file;
    std::weak_ptr<sqlite::Connection> conn;
  };
  std::mutex mutex_;
  std::vector<Entry> open_;
};

OpenFiles& open_files() {
  static OpenFiles files;
  return files;
}

}  // namespace

std::expected<DbConn, SessionError> get_db_conn() {
  auto conn = db_conn_slot().get();
  if (!conn || !*conn) return std::unexpected(SessionError(SessionError::Kind::NotUnsealed));
  return *conn;
}

std::optional<std::string> get_rpc_url() { return rpc_url_slot().get(); }
void set_rpc_url(std::string url) { rpc_url_slot().set(std::move(url)); }
void set_db_conn(DbConn connection) {
  if (connection) connection = open_files().one_per_file(std::move(connection));
  db_conn_slot().set(std::move(connection));
}
void set_authenticated(std::string path) { database_path_slot().set(std::move(path)); }
std::optional<std::string> database_path() { return database_path_slot().get(); }

solana::RpcClient rpc_client() {
  return solana::RpcClient(get_rpc_url().value_or(kDevnetUrl), std::chrono::seconds(30), solana::Commitment::Finalized);
}

void logout() {
  database_path_slot().set(std::nullopt);
  rpc_url_slot().set(std::nullopt);
  // A command still running may keep the connection open: its cache goes now all the same.
  if (auto conn = db_conn_slot().get(); conn && *conn) (*conn)->release_memory();
  db_conn_slot().set(std::nullopt);
}

std::expected<void, std::string> set_rpc_url_cmd(const std::string& url) {
  if (util::trim(url).empty()) return std::unexpected(std::string("RPC URL must not be empty"));
  set_rpc_url(url);
  return {};
}

}  // namespace halvek::session
