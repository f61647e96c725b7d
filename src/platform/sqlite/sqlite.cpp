#include "platform/sqlite/sqlite.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/json/json.hpp"  // HALVEK_TRY
#include "platform/util/temp_file.hpp"
#include "platform/util/try.hpp"

namespace halvek::sqlite {

namespace detail {
// One value of the current row. Text and blob point into the statement's own copy of the row,
// which stays put until the statement steps, resets or is finalized.
struct Column {
  int type = SQLITE_NULL;
  const void* data = nullptr;
  int bytes = 0;
  std::int64_t integer = 0;
  double real = 0;
};

struct Stmt {
  std::shared_ptr<Connection> conn;
  sqlite3_stmt* stmt = nullptr;
  // The current row, read whole under the connection's mutex when stepped to, so its readers
  // need neither the mutex nor the engine: its first `columns` entries; none when no row is
  // current. The entries stay allocated from row to row.
  std::vector<Column> row;
  std::size_t columns = 0;
  ~Stmt() {
    if (stmt == nullptr) return;
    std::lock_guard lock(conn->mutex_);
    sqlite3_finalize(stmt);
  }
};
}  // namespace detail

namespace {

using DbLock = std::lock_guard<std::recursive_mutex>;

// The engine's allocator: the system's, but every block is zeroed before it is freed or left
// behind by a move, as the engine's page cache, rows and cipher buffers hold the file in the clear.
void* wiping_malloc(int size) { return std::malloc(static_cast<std::size_t>(size)); }

void wiping_free(void* block) {
  if (block == nullptr) return;
  util::secure_wipe(block, malloc_usable_size(block));
  std::free(block);
}

void* wiping_realloc(void* block, int size) {
  const std::size_t wanted = static_cast<std::size_t>(size);
  const std::size_t usable = malloc_usable_size(block);
  // Grown within its block, or shrunk by less than half: it stays where it is.
  if (wanted <= usable && wanted >= usable / 2) return block;
  void* moved = std::malloc(wanted);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(wanted, usable));
  wiping_free(block);
  return moved;
}

int wiping_size(void* block) { return static_cast<int>(malloc_usable_size(block)); }
int wiping_roundup(int size) { return (size + 7) & ~7; }
int wiping_init(void*) { return SQLITE_OK; }
void wiping_shutdown(void*) {}

constexpr sqlite3_mem_methods kWipingAllocator{wiping_malloc,  wiping_free, wiping_realloc,  wiping_size,
                                               wiping_roundup, wiping_init, wiping_shutdown, nullptr};

}  // namespace

bool initialize_engine() {
  static const bool wiping = [] {
    // Must precede sqlite3_initialize; refused (SQLITE_MISUSE) once the engine has started.
    sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    const bool installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &kWipingAllocator) == SQLITE_OK;
    sqlite3_initialize();
    return installed;
  }();
  return wiping;
}

namespace {

Error last_error(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error::engine(rc & 0xff, message != nullptr ? message : sqlite3_errstr(rc));
}

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

// Makes `path` (a link target) with mode 0600 when it does not exist yet, before the engine opens
// it: the engine would make it 0644 under the usual umask, and gives its journals the file's mode.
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
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            rc = sqlite3_bind_null(stmt, index);
          else if constexpr (std::is_same_v<T, std::int64_t>)
            rc = sqlite3_bind_int64(stmt, index, v);
          else if constexpr (std::is_same_v<T, double>)
            rc = sqlite3_bind_double(stmt, index, v);
          else if constexpr (std::is_same_v<T, std::string>)
            rc = sqlite3_bind_text64(stmt, index, v.data(), v.size(), lifetime, SQLITE_UTF8);
          // An empty vector has no data pointer, and the engine binds a null pointer as NULL.
          else if (v.empty())
            rc = sqlite3_bind_zeroblob(stmt, index, 0);
          else
            rc = sqlite3_bind_blob64(stmt, index, v.data(), v.size(), lifetime);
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
  e.text = "Invalid column type at index " + std::to_string(column) + ": expected " + std::string(wanted) + ", found " +
           std::string(found);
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
    case SQLITE_INTEGER:
      return Type::Integer;
    case SQLITE_FLOAT:
      return Type::Real;
    case SQLITE_TEXT:
      return Type::Text;
    case SQLITE_BLOB:
      return Type::Blob;
    default:
      return Type::Null;
  }
}

// The current row's values; the caller holds the connection's mutex.
void capture_row(detail::Stmt& st) {
  const int count = sqlite3_column_count(st.stmt);
  if (st.row.size() < static_cast<std::size_t>(count)) st.row.resize(static_cast<std::size_t>(count));
  st.columns = static_cast<std::size_t>(count);
  detail::Column* c = st.row.data();
  for (int i = 0; i < count; ++i, ++c) {
    // One lookup of the column, then its value's readers: the engine's column readers would
    // look it up again for each. Safe here, as the connection's mutex is held.
    sqlite3_value* value = sqlite3_column_value(st.stmt, i);
    c->type = sqlite3_value_type(value);
    switch (c->type) {
      case SQLITE_INTEGER:
        c->integer = sqlite3_value_int64(value);
        break;
      case SQLITE_FLOAT:
        c->real = sqlite3_value_double(value);
        break;
      case SQLITE_TEXT:
        c->data = sqlite3_value_text(value);
        c->bytes = sqlite3_value_bytes(value);
        break;
      case SQLITE_BLOB:
        c->data = sqlite3_value_blob(value);
        c->bytes = sqlite3_value_bytes(value);
        break;
      default:
        break;
    }
  }
}

// The column after an index check; an index out of range reads as a type error.
std::expected<const detail::Column*, Error> checked_column(const detail::Stmt& st, int column,
                                                           std::string_view wanted) {
  if (column < 0 || static_cast<std::size_t>(column) >= st.columns)
    return std::unexpected(Error::invalid_column_type(column, wanted, "no such column"));
  return &st.row[static_cast<std::size_t>(column)];
}

bool null_at(const detail::Stmt& st, int column) {
  return column >= 0 && static_cast<std::size_t>(column) < st.columns &&
         st.row[static_cast<std::size_t>(column)].type == SQLITE_NULL;
}

std::expected<std::string, Error> text_at(const detail::Stmt& st, int column) {
  HALVEK_TRY(c, checked_column(st, column, "text"));
  if (c->type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (c->type != SQLITE_TEXT) return std::unexpected(Error::invalid_column_type(column, "text", type_name(c->type)));
  if (c->data == nullptr) return std::string();
  return std::expected<std::string, Error>(std::in_place, static_cast<const char*>(c->data),
                                           static_cast<std::size_t>(c->bytes));
}

std::expected<std::int64_t, Error> int64_at(const detail::Stmt& st, int column) {
  HALVEK_TRY(c, checked_column(st, column, "integer"));
  if (c->type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (c->type != SQLITE_INTEGER)
    return std::unexpected(Error::invalid_column_type(column, "integer", type_name(c->type)));
  return c->integer;
}

std::expected<double, Error> double_at(const detail::Stmt& st, int column) {
  HALVEK_TRY(c, checked_column(st, column, "real"));
  if (c->type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (c->type == SQLITE_INTEGER) return static_cast<double>(c->integer);
  if (c->type != SQLITE_FLOAT) return std::unexpected(Error::invalid_column_type(column, "real", type_name(c->type)));
  return c->real;
}

}  // namespace

int Row::column_count() const { return static_cast<int>(owner_->columns); }

Type Row::column_type(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= owner_->columns) return Type::Null;
  return type_of(owner_->row[static_cast<std::size_t>(column)].type);
}

bool Row::is_null(int column) const { return null_at(*owner_, column); }

std::expected<std::string, Error> Row::get_text(int column) const { return text_at(*owner_, column); }

std::expected<util::SecretString, Error> Row::get_secret(int column) const {
  HALVEK_TRY(text, get_text(column));
  return util::SecretString(std::move(text));
}

std::expected<std::int64_t, Error> Row::get_int64(int column) const { return int64_at(*owner_, column); }

std::expected<double, Error> Row::get_double(int column) const { return double_at(*owner_, column); }

std::expected<Blob, Error> Row::get_blob(int column) const {
  HALVEK_TRY(c, checked_column(*owner_, column, "blob"));
  if (c->type == SQLITE_NULL) return std::unexpected(Error::null_value());
  if (c->type != SQLITE_BLOB) return std::unexpected(Error::invalid_column_type(column, "blob", type_name(c->type)));
  const auto* data = static_cast<const std::uint8_t*>(c->data);
  if (data == nullptr) return Blob{};
  return Blob(data, data + c->bytes);
}

std::expected<std::optional<std::string>, Error> Row::get_opt_text(int column) const {
  if (null_at(*owner_, column)) return std::optional<std::string>{};
  HALVEK_TRY(v, text_at(*owner_, column));
  return std::optional<std::string>(std::move(v));
}

std::expected<std::optional<std::int64_t>, Error> Row::get_opt_int64(int column) const {
  if (null_at(*owner_, column)) return std::optional<std::int64_t>{};
  HALVEK_TRY(v, int64_at(*owner_, column));
  return std::optional<std::int64_t>(v);
}

std::expected<std::optional<double>, Error> Row::get_opt_double(int column) const {
  if (null_at(*owner_, column)) return std::optional<double>{};
  HALVEK_TRY(v, double_at(*owner_, column));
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
  stmt_->columns = 0;
  const int rc = sqlite3_step(stmt_->stmt);
  if (rc == SQLITE_ROW) {
    capture_row(*stmt_);
    return std::optional<Row>(Row(stmt_));
  }
  if (rc == SQLITE_DONE) return std::optional<Row>{};
  return std::unexpected(last_error(db, rc));
}

// ---- Statement ----

std::expected<std::uint64_t, Error> Statement::execute(Params params) {
  sqlite3* db = stmt_->conn->db_;
  sqlite3_stmt* stmt = stmt_->stmt;
  DbLock lock(stmt_->conn->mutex_);
  stmt_->columns = 0;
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
  stmt_->columns = 0;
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

  // Through a dangling link the file is made where the link points, and made private there.
  const std::string file = link_target(path);
  const bool created = precreate_private(file);
  auto fail = [&](Error error, std::shared_ptr<Connection> conn = nullptr) {
    conn.reset();
    if (created) remove_created(file);
    return std::unexpected(std::move(error));
  };
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the path is a plain file name whatever it begins with.
  int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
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
  // (Commits sync the folder after the journal's deletion: the engine is built with synchronous
  // EXTRA as its default, which, unlike the pragma, reads nothing before the key is tried.)
  if (auto r = conn->execute_batch("PRAGMA temp_store = MEMORY;"); !r) return fail(r.error(), std::move(conn));
  return conn;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

std::string link_target(const std::string& path) {
  std::string at = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return at;
    link.resize(static_cast<std::size_t>(n));
    if (link.front() == '/') {
      at = std::move(link);
    } else {
      const auto slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + link;
    }
  }
  return at;
}

struct NewFile::Temp {
  util::TempBeside file;
  std::string target;
};

NewFile::NewFile(std::unique_ptr<Temp> temp, std::shared_ptr<Connection> conn)
    : temp_(std::move(temp)), conn_(std::move(conn)) {}
NewFile::NewFile(NewFile&&) noexcept = default;

NewFile::~NewFile() {
  // The connection closes before its file goes.
  conn_.reset();
}

std::expected<NewFile, Error> NewFile::create(const std::string& path, const util::SecretString& key) {
  if (path.find('\0') != std::string::npos) {
    Error e;
    e.text = "database path contains a NUL character";
    return std::unexpected(std::move(e));
  }
  const std::string target = link_target(path);
  util::remove_stale_temps(target);
  auto temp = util::TempBeside::make(target);
  // The engine's own text for a file it cannot make, as opening the path itself would give.
  if (!temp) return std::unexpected(Error::engine(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN)));
  auto holder = std::make_unique<Temp>(Temp{std::move(*temp), target});
  HALVEK_TRY(conn, Connection::open(holder->file.path(), key));
  return NewFile(std::move(holder), std::move(conn));
}

std::expected<void, Error> NewFile::publish() {
  // Closed first, so the engine's journal is gone and every page is on disk before the rename.
  conn_.reset();
  // An empty file there holds nothing to lose; any other is never replaced.
  struct stat st {};
  const bool empty = ::lstat(temp_->target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  if (auto done = temp_->file.commit(/*replace=*/empty); !done) {
    Error e;
    e.text = std::string("cannot move the new database into place: ") + std::strerror(done.error());
    e.code = SQLITE_CANTOPEN;
    return std::unexpected(std::move(e));
  }
  return {};
}

void Connection::release_memory() {
  DbLock lock(mutex_);
  sqlite3_db_release_memory(db_);
}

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
  const int rc =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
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
