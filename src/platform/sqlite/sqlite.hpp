#pragma once
// A thin layer over the page-encrypted SQLite engine (SQLite3 Multiple Ciphers, cipher
// aes256cbc). One Connection may be shared by many threads: every use of the engine's handle
// (prepare, step, column reads, finalize, and the change count or error message that belongs
// to a step) is taken under the connection's own mutex, so one command never sees another
// command's count or message; the engine's own mutex is left off, as this one serialises all.
// A Transaction holds that same mutex from BEGIN to its end, so no other thread's statement
// can land inside it. A Statement or Rows object is used by one thread at a time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/util/library_error.hpp"
#include "platform/util/secret.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace halvek::sqlite {

using Blob = std::vector<std::uint8_t>;

// The engine's failures read "SQLite failure: `<engine message>`"; a NULL read as a value
// reads "Null value". Derives from LibraryError, so every domain error wraps it unchanged.
struct Error : LibraryError {
  // The engine's primary result code (SQLITE_ERROR, SQLITE_NOTADB, ...); 0 for this layer's own.
  int code = 0;

  static Error engine(int code, std::string_view message);
  static Error null_value();
  // A column read as a type it does not hold (the engine's conversions are not applied).
  static Error invalid_column_type(int column, std::string_view wanted, std::string_view found);
};

// One statement parameter: null, integer, real, text or blob.
class Value {
 public:
  using Variant = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

  Value(std::nullptr_t) : v_(nullptr) {}       // NOLINT
  Value(long v) : v_(std::int64_t{v}) {}       // NOLINT
  Value(long long v) : v_(std::int64_t{v}) {}  // NOLINT
  Value(int v) : v_(std::int64_t{v}) {}        // NOLINT
  Value(unsigned v) : v_(std::int64_t{v}) {}   // NOLINT
  // A 64-bit unsigned value may not fit the engine's integer: convert it where it is known to.
  Value(unsigned long) = delete;
  Value(unsigned long long) = delete;
  Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}     // NOLINT
  Value(double v) : v_(v) {}                         // NOLINT
  Value(std::string v) : v_(std::move(v)) {}         // NOLINT
  Value(std::string_view v) : v_(std::string(v)) {}  // NOLINT
  Value(const char* v) : v_(std::string(v)) {}       // NOLINT
  Value(Blob v) : v_(std::move(v)) {}                // NOLINT
  // Text secrets: the copy held here is wiped when the parameter goes.
  Value(const util::SecretString& v) : v_(v.reveal()), secret_(true) {}  // NOLINT
  template <class T>
  Value(const std::optional<T>& v) : Value(v ? Value(*v) : Value(nullptr)) {}  // NOLINT

  Value(const Value& other) : v_(other.v_), secret_(other.secret_) {}
  Value(Value&& other) noexcept : v_(std::move(other.v_)), secret_(other.secret_) {}
  Value& operator=(const Value&) = delete;
  Value& operator=(Value&&) = delete;
  ~Value();

  const Variant& get() const { return v_; }

 private:
  Variant v_;
  bool secret_ = false;
};

using Params = std::span<const Value>;

// The engine's storage class of a column value.
enum class Type { Null, Integer, Real, Text, Blob };

namespace detail {
struct Stmt;
}

// The current row of a Rows; its values change when that Rows steps again, and it has no
// columns once that Rows has ended or its statement runs again. Read whole when stepped to, so
// its readers take no lock. A Row keeps its statement (and so the connection) alive on its own.
class Row {
 public:
  int column_count() const;
  Type column_type(int column) const;
  bool is_null(int column) const;

  // TEXT only; NULL gives "Null value".
  std::expected<std::string, Error> get_text(int column) const;
  std::expected<util::SecretString, Error> get_secret(int column) const;
  // INTEGER only.
  std::expected<std::int64_t, Error> get_int64(int column) const;
  // REAL or INTEGER.
  std::expected<double, Error> get_double(int column) const;
  // BLOB (an empty blob may be stored as a zero-length TEXT or BLOB).
  std::expected<Blob, Error> get_blob(int column) const;

  // As above, with NULL read as none.
  std::expected<std::optional<std::string>, Error> get_opt_text(int column) const;
  std::expected<std::optional<std::int64_t>, Error> get_opt_int64(int column) const;
  std::expected<std::optional<double>, Error> get_opt_double(int column) const;

 private:
  friend class Rows;
  explicit Row(std::shared_ptr<detail::Stmt> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<detail::Stmt> owner_;
};

// Result rows of one query, stepped one at a time.
class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // The next row, or none after the last. A step failure carries the engine's message.
  std::expected<std::optional<Row>, Error> next();

 private:
  friend class Connection;
  friend class Statement;
  explicit Rows(std::shared_ptr<detail::Stmt> stmt) : stmt_(std::move(stmt)) {}
  std::shared_ptr<detail::Stmt> stmt_;
};

// One prepared statement, reusable: each execute or query resets it and binds anew. A Rows
// from `query` shares the statement, so the next execute or query ends that Rows.
class Statement {
 public:
  std::expected<std::uint64_t, Error> execute(Params params = {});
  std::expected<std::uint64_t, Error> execute(std::initializer_list<Value> params) {
    return execute(Params(params.begin(), params.size()));
  }
  std::expected<Rows, Error> query(Params params = {});
  std::expected<Rows, Error> query(std::initializer_list<Value> params) {
    return query(Params(params.begin(), params.size()));
  }

 private:
  friend class Connection;
  explicit Statement(std::shared_ptr<detail::Stmt> stmt) : stmt_(std::move(stmt)) {}
  std::shared_ptr<detail::Stmt> stmt_;
};

// Sets the engine up for this process, once, before its first use: the engine's mutex serialises,
// URI file names are off, and its allocator zeroes every block before freeing it, so no page or
// row of the file stays in the clear in freed memory. Called by Connection::open; a program calls
// it first thing. False when the engine had already been started without it (freed blocks are
// then not wiped).
bool initialize_engine();

// How long a statement waits for another connection or process to release the file.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Opens `path` read-write, creating it when missing (mode 0600, which its journals take
  // over), without the engine's own mutex (this connection's serialises every use), with URI file names off, temporary
  // storage in memory and a busy timeout of kBusyTimeout; cipher aes256cbc at its default parameters and `key` (its
  // bytes, unchanged) are applied right after opening. The key is checked only by the first
  // statement that reads a page ("file is not a database" on a wrong one). An empty key and
  // a path holding a NUL are refused before the file is touched.
  static std::expected<std::shared_ptr<Connection>, Error> open(const std::string& path, const util::SecretString& key);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the connection; an open transaction is rolled back.
  ~Connection();

  // Runs one statement to its end (rows it returns are skipped); answers its change count.
  std::expected<std::uint64_t, Error> execute(std::string_view sql, Params params = {});
  std::expected<std::uint64_t, Error> execute(std::string_view sql, std::initializer_list<Value> params) {
    return execute(sql, Params(params.begin(), params.size()));
  }
  // Runs several statements separated by semicolons, without parameters, stopping at the first failure.
  std::expected<void, Error> execute_batch(std::string_view sql);
  std::expected<Rows, Error> query(std::string_view sql, Params params = {});
  std::expected<Rows, Error> query(std::string_view sql, std::initializer_list<Value> params) {
    return query(sql, Params(params.begin(), params.size()));
  }
  std::expected<Statement, Error> prepare(std::string_view sql);

  // Runs `body` (returning std::expected<T, E>, E constructible from Error) in one
  // transaction: committed when it succeeds, rolled back when it fails or throws. Other
  // threads' statements on this connection wait until it ends. Not nestable: a transaction
  // begun inside another fails with the engine's text.
  template <class F>
  std::invoke_result_t<F&> transaction(F&& body);

  // Frees the pages the engine holds in its cache (clear text of the file) that no statement uses.
  void release_memory();

  // True when `open` made the file (it did not exist before).
  bool created_file() const { return created_file_; }

  // The raw engine handle, for tests and benchmarks, and for the session to tell which file it has open.
  sqlite3* handle() const { return db_; }

 private:
  friend class Transaction;
  friend class Row;
  friend class Rows;
  friend class Statement;
  friend struct detail::Stmt;
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  // Held across every call into the engine with db_ or one of its statements.
  mutable std::recursive_mutex mutex_;
  bool created_file_ = false;
};

// The file `path` names once the symbolic links at its end are followed; it need not exist.
std::string link_target(const std::string& path);

// A database file that appears whole or not at all: its connection works on a private temporary
// file (mode 0600) beside the link target of `path`, and `publish` closes the connection and
// renames the file into place, never over a file there but an empty one. Dropped unpublished,
// the temporary file goes; one that a kill left behind is removed by the next `create`.
class NewFile {
 public:
  static std::expected<NewFile, Error> create(const std::string& path, const util::SecretString& key);
  NewFile(NewFile&&) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  // Valid until `publish`.
  Connection& conn() { return *conn_; }
  std::expected<void, Error> publish();

 private:
  struct Temp;
  NewFile(std::unique_ptr<Temp> temp, std::shared_ptr<Connection> conn);
  std::unique_ptr<Temp> temp_;
  std::shared_ptr<Connection> conn_;
};

// BEGIN IMMEDIATE … COMMIT on one connection, holding the connection's mutex throughout so
// that only the beginning thread's statements run inside it. Rolled back by the destructor
// unless committed. Lives on the beginning thread only.
class Transaction {
 public:
  static std::expected<Transaction, Error> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // COMMIT; on failure the transaction is rolled back and the commit's error returned.
  std::expected<void, Error> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  void finish(bool commit, std::expected<void, Error>* result);
  Connection* conn_;  // null once ended
};

// This layer's failure in the caller's error type: E built from the Error, or its text for
// E = std::string.
template <class E>
E error_as(Error e) {
  if constexpr (std::is_same_v<E, std::string>)
    return std::move(e.text);
  else
    return E(std::move(e));
}

// A result of this layer with its failure as E (see error_as).
template <class E, class T>
std::expected<T, E> lift(std::expected<T, Error>&& result) {
  if (!result) return std::unexpected(error_as<E>(std::move(result.error())));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// Every row of `query` through `reader` (const Row& to std::expected<Record, E>), in order,
// appended to `out`. The first failure, the engine's (as E) or the reader's, ends the list; the
// records read before it stay in `out`.
template <class Reader, class Record, class Result = std::invoke_result_t<Reader&, const Row&>>
std::expected<void, typename Result::error_type> collect(std::expected<Rows, Error>&& query, Reader&& reader,
                                                         std::vector<Record>& out) {
  using E = typename Result::error_type;
  if (!query) return std::unexpected(error_as<E>(std::move(query.error())));
  while (true) {
    auto row = query->next();
    if (!row) return std::unexpected(error_as<E>(std::move(row.error())));
    if (!*row) return {};
    auto record = reader(static_cast<const Row&>(**row));
    if (!record) return std::unexpected(std::move(record.error()));
    out.push_back(std::move(*record));
  }
}

// As above into a list of its own; a failure ends the whole list.
template <class Reader, class Result = std::invoke_result_t<Reader&, const Row&>>
std::expected<std::vector<typename Result::value_type>, typename Result::error_type> collect(
    std::expected<Rows, Error>&& query, Reader&& reader) {
  std::vector<typename Result::value_type> out;
  if (auto read = collect(std::move(query), reader, out); !read) return std::unexpected(std::move(read.error()));
  return out;
}

template <class F>
std::invoke_result_t<F&> Connection::transaction(F&& body) {
  using Result = std::invoke_result_t<F&>;
  using E = typename Result::error_type;
  auto tx = Transaction::begin(*this);
  if (!tx) return std::unexpected(E(std::move(tx.error())));
  Result result = body();
  if (!result) return result;  // rolled back as `tx` goes
  if (auto committed = tx->commit(); !committed) return std::unexpected(E(std::move(committed.error())));
  return result;
}

}  // namespace halvek::sqlite
