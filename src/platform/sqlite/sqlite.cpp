#include "platform/sqlite/sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "platform/json/json.hpp"  // HALVEK_TRY
#include "platform/util/try.hpp"

namespace halvek::sqlite {

namespace detail {
struct Stmt {
  std::shared_ptr<Connection> conn;
  sqlite3_stmt* stmt = nullptr;
  ~Stmt() {
    if (stmt == nullptr) return;
    std::lock_guard lock(conn->mutex_);
    sqlite3_finalize(stmt);
  }
};
}  // namespace detail

namespace {

using DbLock = std::lock_guard<std::recursive_mutex>;

void initialize_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Must precede sqlite3_initialize; ignored (SQLITE_MISUSE) if the engine already started.
    sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    sqlite3_initialize();
  });
}

Error last_error(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error::engine(rc & 0xff, message != nullptr ? message : sqlite3_errstr(rc));
}

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// Makes `path` with mode 0600 when it does not exist yet, before the engine opens it: the
// engine would make it 0644 under the usual umask, and gives its journals the file's mode.
// False when the file was there already or could not be made (the engine then reports why).
bool precreate_private(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void remove_created(const std::string& path) {
  ::unlink((path + "-journal").c_str());
  ::unlink(path.c_str());
}

// Runs one statement of transaction control; the caller holds the connection's mutex.
std::expected<void, Error> run_control(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error = message != nullptr ? Error::engine(rc & 0xff, message) : last_error(db, rc);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

// Binds `params` to ?1..?n. Static binding is only for statements that finish before the
// parameters go; rows stepped later need the engine's own copy.
int bind_all(sqlite3_stmt* stmt, Params params, bool copy) {
  const auto lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  int index = 1;
  for (const Value& param : params) {
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) rc = sqlite3_bind_null(stmt, index);
          else if constexpr (std::is_same_v<T, std::int64_t>) rc = sqlite3_bind_int64(stmt, index, v);
          else if constexpr (std::is_same_v<T, double>) rc = sqlite3_bind_double(stmt, index, v);
          else if constexpr (std::is_same_v<T, std::string>)
            rc = sqlite3_bind_text64(stmt, index, v.data(), v.size(), lifetime, SQLITE_UTF8);
          // An empty vector has no data pointer, and the engine binds a null pointer as NULL.
          else if (v.empty()) rc = sqlite3_bind_zeroblob(stmt, index, 0);
          else rc = sqlite3_bind_blob64(stmt, index, v.data(), v.size(), lifetime);
        },
        param.get());
    if (rc != SQLITE_OK) return rc;
    ++index;
  }
  return SQLITE_OK;
}

// Steps to the end, skipping rows, and sets `changes` to the rows this statement changed;
// the caller holds the connection's lock. The engine's own count still holds the last write's
// after a statement that writes nothing (a SELECT, a DDL), so it is taken only when the
// connection's running total moved.
int step_to_end(sqlite3* db, sqlite3_stmt* stmt, std::uint64_t& changes) {
  const auto total_before = sqlite3_total_changes64(db);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  changes = sqlite3_total_changes64(db) != total_before ? static_cast<std::uint64_t>(sqlite3_changes64(db)) : 0;
  return rc;
}

}  // namespace

Error Error::engine(int code, std::string_view message) {
  Error e;
  e.text = "SQLite failure: `" + std::string(message) + "`";
  e.code = code;
  return e;
}

Error Error::null_value() {
  Error e;
  e.text = "Null value";
  return e;
}

Error Error::invalid_column_type(int column, std::string_view wanted, std::string_view found) {
  Error e;
  e.text = "Invalid column type at index " + std::to_string(column) + ": expected " + std::string(wanted) +
           ", found " + std::string(found);
  return e;
}

Value::~Value() {
  if (!secret_) return;
  if (auto* s = std::get_if<std::string>(&v_); s != nullptr && s->capacity() > 0)
    util::secure_wipe(s->data(), s->capacity());
}

// ---- Row ----

namespace {

Type type_of(int engine_type) {
  switch (engine_type) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

// The column's storage class after an index check; an index out of range reads as a type error.
std::expected<int, Error> checked_type(sqlite3_stmt* stmt, int column, std::string_view wanted) {
  if (column < 0 || column >= sqlite3_column_count(stmt))
    return std::unexpected(Error::invalid_column_type(column, wanted, "no such column"));
  return sqlite3_column_type(stmt, column);
}

bool null_at(sqlite3_stmt* stmt, int column) {
  return column >= 0 && column < sqlite3_column_count(stmt) && sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

// The readers below run with the connection's mutex held.
std::expected<std::string, Error> text_at(sqlite3_stmt* stmt, int column) {
  HALVEK_TRY(type, checked_type(stmt, column, "text"));
  if (type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (type != SQLITE_TEXT) return std::unexpected(Error::invalid_column_type(column, "text", type_name(type)));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return std::string(data != nullptr ? data : "", static_cast<std::size_t>(size));
}

std::expected<std::int64_t, Error> int64_at(sqlite3_stmt* stmt, int column) {
  HALVEK_TRY(type, checked_type(stmt, column, "integer"));
  if (type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (type != SQLITE_INTEGER) return std::unexpected(Error::invalid_column_type(column, "integer", type_name(type)));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
}

std::expected<double, Error> double_at(sqlite3_stmt* stmt, int column) {
  HALVEK_TRY(type, checked_type(stmt, column, "real"));
  if (type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return std::unexpected(Error::invalid_column_type(column, "real", type_name(type)));
  return sqlite3_column_double(stmt, column);
}

}  // namespace

int Row::column_count() const {
  DbLock lock(owner_->conn->mutex_);
  return sqlite3_column_count(stmt_);
}

Type Row::column_type(int column) const {
  DbLock lock(owner_->conn->mutex_);
  return type_of(sqlite3_column_type(stmt_, column));
}

bool Row::is_null(int column) const {
  DbLock lock(owner_->conn->mutex_);
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::expected<std::string, Error> Row::get_text(int column) const {
  DbLock lock(owner_->conn->mutex_);
  return text_at(stmt_, column);
}

std::expected<util::SecretString, Error> Row::get_secret(int column) const {
  HALVEK_TRY(text, get_text(column));
  return util::SecretString(std::move(text));
}

std::expected<std::int64_t, Error> Row::get_int64(int column) const {
  DbLock lock(owner_->conn->mutex_);
  return int64_at(stmt_, column);
}

std::expected<double, Error> Row::get_double(int column) const {
  DbLock lock(owner_->conn->mutex_);
  return double_at(stmt_, column);
}

std::expected<Blob, Error> Row::get_blob(int column) const {
  DbLock lock(owner_->conn->mutex_);
  HALVEK_TRY(type, checked_type(stmt_, column, "blob"));
  if (type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (type != SQLITE_BLOB) return std::unexpected(Error::invalid_column_type(column, "blob", type_name(type)));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return Blob{};
  return Blob(data, data + size);
}

std::expected<std::optional<std::string>, Error> Row::get_opt_text(int column) const {
  DbLock lock(owner_->conn->mutex_);
  if (null_at(stmt_, column)) return std::optional<std::string>{};
  HALVEK_TRY(v, text_at(stmt_, column));
  return std::optional<std::string>(std::move(v));
}

std::expected<std::optional<std::int64_t>, Error> Row::get_opt_int64(int column) const {
  DbLock lock(owner_->conn->mutex_);
  if (null_at(stmt_, column)) return std::optional<std::int64_t>{};
  HALVEK_TRY(v, int64_at(stmt_, column));
  return std::optional<std::int64_t>(v);
}

std::expected<std::optional<double>, Error> Row::get_opt_double(int column) const {
  DbLock lock(owner_->conn->mutex_);
  if (null_at(stmt_, column)) return std::optional<double>{};
  HALVEK_TRY(v, double_at(stmt_, column));
  return std::optional<double>(v);
}

// ---- Rows ----

Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

std::expected<std::optional<Row>, Error> Rows::next() {
  if (!stmt_ || stmt_->stmt == nullptr) return std::optional<Row>{};
  sqlite3* db = stmt_->conn->db_;
  DbLock lock(stmt_->conn->mutex_);
  const int rc = sqlite3_step(stmt_->stmt);
  if (rc == SQLITE_ROW) return std::optional<Row>(Row(stmt_, stmt_->stmt));
  if (rc == SQLITE_DONE) return std::optional<Row>{};
  return std::unexpected(last_error(db, rc));
}

// ---- Statement ----

std::expected<std::uint64_t, Error> Statement::execute(Params params) {
  sqlite3* db = stmt_->conn->db_;
  sqlite3_stmt* stmt = stmt_->stmt;
  DbLock lock(stmt_->conn->mutex_);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  int rc = bind_all(stmt, params, /*copy=*/false);
  if (rc != SQLITE_OK) {
    auto error = last_error(db, rc);
    sqlite3_clear_bindings(stmt);
    return std::unexpected(std::move(error));
  }
  std::uint64_t changes = 0;
  rc = step_to_end(db, stmt, changes);
  // Read before reset: the reset would replace the connection's message.
  std::expected<std::uint64_t, Error> result =
      rc == SQLITE_DONE ? std::expected<std::uint64_t, Error>(changes) : std::unexpected(last_error(db, rc));
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);  // the parameters were bound without a copy
  return result;
}

std::expected<Rows, Error> Statement::query(Params params) {
  sqlite3* db = stmt_->conn->db_;
  sqlite3_stmt* stmt = stmt_->stmt;
  DbLock lock(stmt_->conn->mutex_);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const int rc = bind_all(stmt, params, /*copy=*/true);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db, rc));
  return Rows(stmt_);
}

// ---- Connection ----

std::expected<std::shared_ptr<Connection>, Error> Connection::open(const std::string& path,
                                                                    const util::SecretString& key) {
  if (key.empty()) {
    Error e;
    e.text = "encryption key must not be empty";
    return std::unexpected(std::move(e));
  }
  if (key.size() > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(Error::engine(SQLITE_TOOBIG, "key too long"));
  // The engine takes a C string: a NUL would silently open another file.
  if (path.find('\0') != std::string::npos) {
    Error e;
    e.text = "database path contains a NUL character";
    return std::unexpected(std::move(e));
  }
  initialize_engine();

  const bool created = precreate_private(path);
  auto fail = [&](Error error, std::shared_ptr<Connection> conn = nullptr) {
    conn.reset();
    if (created) remove_created(path);
    return std::unexpected(std::move(error));
  };
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the path is a plain file name whatever it begins with.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    auto error = last_error(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  std::shared_ptr<Connection> conn(new Connection(db));
  conn->created_file_ = created;

  // The cipher and the key through the C interface, so no key text is ever spliced into SQL.
  const int cipher = sqlite3mc_cipher_index("aes256cbc");
  if (cipher <= 0 || sqlite3mc_config(db, "cipher", cipher) != cipher)
    return fail(Error::engine(SQLITE_ERROR, "cipher aes256cbc unavailable"), std::move(conn));
  rc = sqlite3_key_v2(db, "main", key.reveal().data(), static_cast<int>(key.size()));
  if (rc != SQLITE_OK) return fail(last_error(db, rc), std::move(conn));
  // Another connection or process holding the file makes statements wait, not fail at once.
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
  // Sorts, temporary tables and indexes stay in memory, never in unencrypted temporary files.
  if (auto r = conn->execute_batch("PRAGMA temp_store = MEMORY;"); !r) return fail(r.error(), std::move(conn));
  return conn;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

std::expected<std::uint64_t, Error> Connection::execute(std::string_view sql, Params params) {
  DbLock lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  if (raw == nullptr) return 0;  // only blanks or comments
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  rc = bind_all(raw, params, /*copy=*/false);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  std::uint64_t changes = 0;
  rc = step_to_end(db_, raw, changes);
  if (rc != SQLITE_DONE) return std::unexpected(last_error(db_, rc));
  return changes;
}

std::expected<void, Error> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  DbLock lock(mutex_);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error = message != nullptr ? Error::engine(rc & 0xff, message) : last_error(db_, rc);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

std::expected<Statement, Error> Connection::prepare(std::string_view sql) {
  DbLock lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                                    nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  auto stmt = std::make_shared<detail::Stmt>();
  stmt->conn = shared_from_this();
  stmt->stmt = raw;
  return Statement(std::move(stmt));
}

std::expected<Rows, Error> Connection::query(std::string_view sql, Params params) {
  DbLock lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  auto stmt = std::make_shared<detail::Stmt>();
  stmt->conn = shared_from_this();
  stmt->stmt = raw;
  rc = bind_all(raw, params, /*copy=*/true);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  return Rows(std::move(stmt));
}

// ---- Transaction ----

std::expected<Transaction, Error> Transaction::begin(Connection& conn) {
  conn.mutex_.lock();
  // IMMEDIATE takes the write lock now, so a second writer waits here rather than failing
  // half-way through the group.
  if (auto r = run_control(conn.db_, "BEGIN IMMEDIATE"); !r) {
    conn.mutex_.unlock();
    return std::unexpected(std::move(r.error()));
  }
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ != nullptr) finish(false, nullptr);
}

std::expected<void, Error> Transaction::commit() {
  std::expected<void, Error> result;
  if (conn_ != nullptr) finish(true, &result);
  return result;
}

void Transaction::finish(bool commit, std::expected<void, Error>* result) {
  sqlite3* db = conn_->db_;
  if (commit) *result = run_control(db, "COMMIT");
  // Some failures (a full disk, an I/O error) end the transaction on their own.
  if ((!commit || !*result) && sqlite3_get_autocommit(db) == 0) (void)run_control(db, "ROLLBACK");
  Connection* conn = std::exchange(conn_, nullptr);
  conn->mutex_.unlock();
}

}  // namespace halvek::sqlite
