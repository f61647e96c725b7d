/*
 * Exercises the sqlite layer through its public API against real encrypted files, each test in its
 * own TempDir: strict value reads, wrapped engine errors, reused statements, how long a row's
 * values last, key and cipher handling, file modes and paths, one connection shared by many
 * threads, transactions, busy waits and `collect`. Most tests open through `open_ok` and then work
 * only through Connection, Statement, Rows and Row. A few drop to the raw engine API (through
 * `handle()` or their own `sqlite3_open_v2`) to check the file from outside the layer.
 * `file_bytes` reads files back raw so that plaintext can be searched for.
 */
#include "platform/sqlite/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/recording_app.hpp"

namespace halvek::sqlite {
namespace {

using halvek::testing::TempDir;

// Opens with key "k1" unless told otherwise; a failure is recorded but the test keeps running with
// a null pointer, so callers that need the connection check it or fail on the first dereference.
std::shared_ptr<Connection> open_ok(const std::filesystem::path& path, const std::string& key = "k1") {
  auto conn = Connection::open(path.string(), util::SecretString(key));
  if (!conn) ADD_FAILURE() << conn.error().text;
  return conn ? *conn : nullptr;
}

// Whole file as raw bytes, so tests can search it for strings that must never be written in the
// clear.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty values are bound as TEXT and BLOB, not NULL: `typeof` reports their storage class and
// `length(b)` gives 0.
TEST(SqliteValues, EmptyTextAndBlobStayEmptyNotNull) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (s, b);"));
  ASSERT_EQ(conn->execute("INSERT INTO t VALUES (?1, ?2)", {std::string(), Blob{}}), 1u);
  auto rows = conn->query("SELECT typeof(s), typeof(b), length(b), s, b FROM t");
  ASSERT_TRUE(rows);
  auto row = rows->next();
  ASSERT_TRUE(row && *row);
  const Row& r = **row;
  EXPECT_EQ(r.get_text(0).value(), "text");
  EXPECT_EQ(r.get_text(1).value(), "blob");
  EXPECT_EQ(r.get_int64(2).value(), 0);
  EXPECT_EQ(r.get_text(3).value(), "");
  EXPECT_EQ(r.get_blob(4).value(), Blob{});
}

// An empty optional binds NULL and an optional holding a value binds that value, through Value's
// optional constructor.
TEST(SqliteValues, EachParameterTypeRoundTripsAndReadsStrictly) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (n, i, r, s, b);"));
  const std::optional<std::string> none;
  const std::optional<std::int64_t> seven = 7;
  ASSERT_EQ(
      conn->execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", {none, seven, 2.5, "text \xc3\xa9", Blob{0, 1, 255}}),
      1u);
  auto rows = conn->query("SELECT n, i, r, s, b FROM t");
  ASSERT_TRUE(rows);
  auto row = rows->next();
  ASSERT_TRUE(row && *row);
  const Row& r = **row;
  EXPECT_EQ(r.column_count(), 5);
  // Column 0 is NULL: strict getters fail with "Null value", while the optional getters succeed
  // with none.
  EXPECT_EQ(r.column_type(0), Type::Null);
  EXPECT_EQ(r.get_text(0).error().text, "Null value");
  EXPECT_EQ(r.get_int64(0).error().text, "Null value");
  EXPECT_EQ(r.get_opt_text(0).value(), std::nullopt);
  EXPECT_EQ(r.get_opt_int64(0).value(), std::nullopt);
  EXPECT_EQ(r.get_int64(1).value(), 7);
  EXPECT_EQ(r.get_opt_int64(1).value(), 7);
  // get_double takes an INTEGER column too, so 7 reads as 7.0; get_int64 on the REAL column below
  // does not.
  EXPECT_EQ(r.get_double(1).value(), 7.0);
  EXPECT_EQ(r.get_double(2).value(), 2.5);
  EXPECT_EQ(r.get_text(3).value(), "text \xc3\xa9");
  EXPECT_EQ(r.get_secret(3).value().reveal(), "text \xc3\xa9");
  EXPECT_EQ(r.get_blob(4).value(), (Blob{0, 1, 255}));
  // No silent conversions: a number is not a text, a text is not a number.
  EXPECT_FALSE(r.get_text(1));
  EXPECT_FALSE(r.get_int64(3));
  EXPECT_FALSE(r.get_int64(2));
  EXPECT_FALSE(r.get_opt_text(1));
  // Column 5 (there are 5 columns, indices 0 to 4) and column -1 are out of range and fail instead
  // of reading.
  EXPECT_FALSE(r.get_text(5));
  EXPECT_FALSE(r.get_opt_text(-1));
  // After the only row, next succeeds with no row; the end is not an error.
  auto end = rows->next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(SqliteErrors, EngineTextsPassThroughWrapped) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT NOT NULL);"));
  ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (?1, ?2)", {"a", "x"}));

  // One failing statement, the parameters bound to it and the exact text expected for it.
  struct Case {
    std::string sql;
    std::vector<Value> params;
    std::string text;
  };
  // "SELECT ?1" has one placeholder, so binding a second parameter is refused by the engine with
  // an index error.
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES (?1, ?2)", {"a", "y"}, "SQLite failure: `UNIQUE constraint failed: t.k`"},
      {"INSERT INTO t VALUES (?1, ?2)", {"b", nullptr}, "SQLite failure: `NOT NULL constraint failed: t.v`"},
      {"SELEC 1", {}, "SQLite failure: `near \"SELEC\": syntax error`"},
      {"SELECT * FROM missing", {}, "SQLite failure: `no such table: missing`"},
      {"SELECT ?1", {1, 2}, "SQLite failure: `column index out of range`"},
  };
  // Each case runs twice, through execute and through query. A query can fail when it is prepared
  // (syntax, missing table) or only at its first step (constraints), so both branches expect the
  // same text.
  for (const auto& c : cases) {
    auto r = conn->execute(c.sql, c.params);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().text, c.text) << c.sql;
    auto q = conn->query(c.sql, c.params);
    if (q) {
      auto n = q->next();
      ASSERT_FALSE(n) << c.sql;
      EXPECT_EQ(n.error().text, c.text) << c.sql;
    } else {
      EXPECT_EQ(q.error().text, c.text) << c.sql;
    }
  }
  // `code` holds the primary result code, so a unique violation compares equal to
  // SQLITE_CONSTRAINT.
  auto unique = conn->execute("INSERT INTO t VALUES ('a', 'z')");
  EXPECT_EQ(unique.error().code, SQLITE_CONSTRAINT);
}

TEST(SqliteExecute, ChangeCountsAndBatchStopsAtFirstFailure) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(
      conn->execute_batch("CREATE TABLE t (k INTEGER PRIMARY KEY, v INTEGER);"
                          "INSERT INTO t (v) VALUES (1), (2), (3);"));
  // After the batch, v holds 1, 2 and 3; rows with v >= 2 are the last two, so 2 changes.
  EXPECT_EQ(conn->execute("UPDATE t SET v = v + 1 WHERE v >= ?1", {2}).value(), 2u);
  EXPECT_EQ(conn->execute("UPDATE t SET v = v WHERE k = ?1", {99}).value(), 0u);
  // An unchanged value still counts as a changed row.
  EXPECT_EQ(conn->execute("UPDATE t SET v = v WHERE k = ?1", {1}).value(), 1u);
  // Statements that write nothing answer 0, not the count of the write before them.
  EXPECT_EQ(conn->execute("SELECT * FROM t").value(), 0u);
  EXPECT_EQ(conn->execute("CREATE TABLE u (x)").value(), 0u);
  // A string holding only a comment prepares no statement and still answers 0.
  EXPECT_EQ(conn->execute("  -- nothing\n").value(), 0u);

  // The first insert runs and stays, the second fails, and the third is never reached.
  auto batch =
      conn->execute_batch("INSERT INTO t (v) VALUES (10); INSERT INTO nope VALUES (1); INSERT INTO t (v) VALUES (11);");
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().text, "SQLite failure: `no such table: nope`");
  // Three earlier rows plus the 10 give a count of 4 and a max of 10; an 11 would have meant the
  // batch ran past its failure.
  auto rows = conn->query("SELECT count(*), max(v) FROM t");
  auto row = rows->next().value();
  EXPECT_EQ(row->get_int64(0).value(), 4);
  EXPECT_EQ(row->get_int64(1).value(), 10);
}

TEST(SqliteStatement, ReusedWithNewParametersAndRowsKeepConnectionAlive) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (k TEXT, v INTEGER);"));
  auto insert = conn->prepare("INSERT INTO t VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  // Five rows, k0..k4, with v equal to their index; the same prepared statement is reset and
  // rebound each time.
  for (int i = 0; i < 5; ++i) {
    std::string key = "k" + std::to_string(i);
    ASSERT_EQ(insert->execute({key, i}).value(), 1u);
  }
  auto select = conn->prepare("SELECT v FROM t WHERE k = ?1");
  ASSERT_TRUE(select);
  // Keys are looked up out of insertion order, so each result can only come from the parameter
  // just bound.
  for (int i : {3, 0, 4}) {
    auto rows = select->query({"k" + std::to_string(i)});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->next().value()->get_int64(0).value(), i);
  }
  // A failing run does not poison the next one.
  auto bad = conn->prepare("INSERT INTO t VALUES (?1, ?2)");
  EXPECT_FALSE(bad->execute({1, 2, 3}));
  EXPECT_TRUE(bad->execute({"x", 9}));

  auto rows = conn->query("SELECT k FROM t ORDER BY v");
  ASSERT_TRUE(rows);
  // Every Statement and the test's own connection pointer are dropped; only `rows` still holds its
  // statement and, through it, the connection.
  insert = std::unexpected(Error{});
  select = std::unexpected(Error{});
  bad = std::unexpected(Error{});
  conn.reset();  // the rows hold the connection until they go
  int n = 0;
  while (true) {
    auto row = rows->next();
    ASSERT_TRUE(row);
    if (!*row) break;
    ++n;
  }
  // Five prepared inserts plus the one for "x" make 6 rows.
  EXPECT_EQ(n, 6);
}

// A row's values are read when it is stepped to: other statements on the connection, from this
// thread or another, leave them as they were; the next step replaces them, and once the rows
// have ended or the statement runs again the row has no columns left to read.
TEST(SqliteStatement, RowValuesLastUntilTheirRowsMoveOn) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(
      conn->execute_batch("CREATE TABLE t (k TEXT, v INTEGER, r REAL, b BLOB);"
                          "INSERT INTO t VALUES ('first', 1, 0.5, x'0102');"
                          "INSERT INTO t VALUES ('second', 2, 1.5, x'03');"));
  auto select = conn->prepare("SELECT k, v, r, b FROM t ORDER BY v");
  ASSERT_TRUE(select);
  auto rows = select->query();
  ASSERT_TRUE(rows);
  auto first = rows->next().value();
  ASSERT_TRUE(first);
  // Row one is changed after it was stepped to; `first` keeps the values read at the step.
  ASSERT_EQ(conn->execute("UPDATE t SET k = 'changed', b = x'ffff' WHERE v = 1").value(), 1u);
  // Another thread runs 50 writes and reads on the same connection while `rows` sits between
  // steps, holding no lock. It is joined before `first` is read again.
  std::thread([&] {
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(conn->execute("INSERT INTO t VALUES (?1, ?2, 0, x'00')", {"other " + std::to_string(i), 100 + i}));
      auto other = conn->query("SELECT k FROM t WHERE v = ?1", {100 + i});
      EXPECT_EQ(other->next().value()->get_text(0).value(), "other " + std::to_string(i));
    }
  }).join();
  EXPECT_EQ(first->get_text(0).value(), "first");
  EXPECT_EQ(first->get_int64(1).value(), 1);
  EXPECT_EQ(first->get_double(2).value(), 0.5);
  // The INTEGER column read as a double gives 1.0.
  EXPECT_EQ(first->get_double(1).value(), 1.0);
  EXPECT_EQ(first->get_blob(3).value(), (Blob{1, 2}));

  auto second = rows->next().value();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get_text(0).value(), "second");
  // Both Row objects share the one statement, so `first` now shows the second row.
  EXPECT_EQ(first->get_text(0).value(), "second");  // the same current row

  // Running the statement again resets it: the old row reports no columns, its getters fail and
  // its column type reads as Null.
  ASSERT_TRUE(select->query());
  EXPECT_EQ(first->column_count(), 0);
  EXPECT_EQ(first->get_text(0).error().text, "Invalid column type at index 0: expected text, found no such column");
  EXPECT_FALSE(first->get_opt_int64(1));
  EXPECT_EQ(first->column_type(0), Type::Null);
}

// Opening with a wrong key succeeds; the failure appears only when a page is read. Depending on
// the engine, that is either at prepare or at the first step, so both places are checked.
TEST(SqliteOpen, WrongKeyShowsAtFirstRead) {
  TempDir dir;
  const auto path = dir.path() / "a.db";
  {
    auto conn = open_ok(path, "right");
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v); INSERT INTO t VALUES ('kept');"));
  }
  auto wrong = open_ok(path, "wrong");
  ASSERT_NE(wrong, nullptr);
  auto r = wrong->query("PRAGMA user_version");
  std::string text;
  int code = 0;
  if (!r) {
    text = r.error().text;
    code = r.error().code;
  } else if (auto n = r->next(); !n) {
    text = n.error().text;
    code = n.error().code;
  }
  EXPECT_EQ(text, "SQLite failure: `file is not a database`");
  EXPECT_EQ(code, SQLITE_NOTADB);

  // The right key still reads the data back, so the failed read under the wrong key left the file
  // intact.
  auto right = open_ok(path, "right");
  auto rows = right->query("SELECT v FROM t");
  EXPECT_EQ(rows->next().value()->get_text(0).value(), "kept");
}

// An empty key is refused by open before any file is made.
TEST(SqliteOpen, EmptyKeyIsRefusedBeforeTheFileIsMade) {
  TempDir dir;
  const auto path = dir.path() / "a.db";
  auto conn = Connection::open(path.string(), util::SecretString(""));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text, "encryption key must not be empty");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A path in a directory that does not exist fails with the engine's own text.
TEST(SqliteOpen, MissingDirectoryFailsWithEngineText) {
  TempDir dir;
  auto conn = Connection::open((dir.path() / "no" / "such" / "a.db").string(), util::SecretString("k"));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text, "SQLite failure: `unable to open database file`");
}

// The cipher's key set-up reads 32 bytes of the key and no more; the login page says so.
TEST(SqliteOpen, OnlyTheFirst32BytesOfTheKeyCount) {
  TempDir dir;
  const auto path = dir.path() / "a.db";
  // `head` is exactly 32 characters long.
  const std::string head = "0123456789abcdef0123456789abcdef";
  {
    auto conn = open_ok(path, head + "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v);"));
  }
  // Cases: exactly the 32 bytes; the 32 bytes followed by more; 31 matching bytes with a different
  // 32nd; and only 31 bytes. The first two open the file and the last two do not.
  const struct {
    std::string key;
    bool opens;
  } cases[] = {
      {head, true},
      {head + "anything else", true},
      {head.substr(0, 31) + "X", false},
      {head.substr(0, 31), false},
  };
  for (const auto& c : cases) {
    auto conn = open_ok(path, c.key);
    ASSERT_NE(conn, nullptr);
    auto rows = conn->query("SELECT COUNT(*) FROM t");
    // A key counts as opening the file only if the query prepares and its first step succeeds.
    EXPECT_EQ(rows.has_value() && rows->next().has_value(), c.opens) << c.key;
  }
}

// A dangling link at the path: the file is made where it points, private, and the link stays.
TEST(SqliteOpen, ThroughADanglingLinkTheTargetIsMadePrivate) {
  // link2.db points to link.db, and link.db points to the file real/a.db, which does not exist
  // yet.
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  std::filesystem::create_symlink("real/a.db", dir.path() / "link.db");
  std::filesystem::create_symlink(dir.path() / "link.db", dir.path() / "link2.db");
  {
    auto conn = open_ok(dir.path() / "link2.db", "k");
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v);"));
  }
  // link_target follows both links to the real file, and open made that file while leaving link.db
  // a link.
  EXPECT_EQ(link_target((dir.path() / "link2.db").string()), (dir.path() / "real/a.db").string());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.db"));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "real/a.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SqliteOpen, FileFormatIsAes256CbcAsTheCodecsPragmasRead) {
  TempDir dir;
  const auto path = dir.path() / "a.db";
  {
    auto conn = open_ok(path, "pragma key");
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v); INSERT INTO t VALUES (42); PRAGMA user_version = 3;"));
  }
  // The codec's own SQL interface, independent of our C-level configuration.
  auto read_with = [&](const char* cipher_sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string setup = std::string(cipher_sql) + "PRAGMA key='pragma key';";
    sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return value;
  };
  // The file reads back when named as aes256cbc with these settings, and not when named as another
  // cipher, so the format is fixed by the cipher the layer applies.
  EXPECT_EQ(read_with("PRAGMA cipher='aes256cbc'; PRAGMA kdf_iter=4001; PRAGMA legacy=0;"), 42);
  EXPECT_EQ(read_with("PRAGMA cipher='chacha20';"), -1);
}

TEST(SqliteAtRest, SecretsAppearNeitherInTheFileNorInItsJournal) {
  TempDir dir;
  const auto path = dir.path() / "a.db";
  const std::string secret = "SEED-correct-horse-battery-staple";
  const std::string later = "SECRET-written-inside-open-transaction";
  auto conn = open_ok(path);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE vault (s TEXT);"));
  // The secret is bound through SecretString, and the layer wipes its own copy of the text when
  // the parameter goes.
  ASSERT_TRUE(conn->execute("INSERT INTO vault VALUES (?1)", {util::SecretString(secret)}));
  // Enough rows to spill pages, so the journal holds images of the page with the secret.
  ASSERT_TRUE(conn->execute_batch("BEGIN IMMEDIATE;"));
  ASSERT_TRUE(conn->execute("UPDATE vault SET s = ?1 || s", {later}));
  // A one-page cache with 200 rows of about 540 bytes each forces pages out to the file and
  // journal mid-transaction.
  ASSERT_TRUE(conn->execute_batch("PRAGMA cache_size = 1;"));
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(conn->execute("INSERT INTO vault VALUES (?1)", {later + std::string(500, 'x')}));

  const auto journal = std::filesystem::path(path.string() + "-journal");
  ASSERT_TRUE(std::filesystem::exists(journal));
  const std::string db_bytes = file_bytes(path);
  const std::string journal_bytes = file_bytes(journal);
  // More than 512 bytes of journal shows that page images were actually written to it.
  EXPECT_GT(journal_bytes.size(), 512u);
  EXPECT_EQ(db_bytes.find(secret), std::string::npos);
  EXPECT_EQ(db_bytes.find(later), std::string::npos);
  EXPECT_EQ(db_bytes.find("CREATE TABLE"), std::string::npos);
  EXPECT_EQ(journal_bytes.find(secret), std::string::npos);
  EXPECT_EQ(journal_bytes.find(later), std::string::npos);
  // rfind at position 0 tests for a prefix: the file must not start with the engine's plain header
  // text.
  EXPECT_NE(db_bytes.rfind("SQLite format 3", 0), 0u);
  ASSERT_TRUE(conn->execute_batch("COMMIT;"));
  EXPECT_EQ(file_bytes(path).find(later), std::string::npos);
}

TEST(SqliteAtRest, FilePathIsNeverReadAsUri) {
  TempDir dir;
  // Restores the working directory on scope exit, including when an assertion returns from the
  // test early.
  struct Cwd {
    std::filesystem::path old = std::filesystem::current_path();
    ~Cwd() { std::filesystem::current_path(old); }
  } restore;
  std::filesystem::current_path(dir.path());
  // As a URI this would open "plain.db" through the stock VFS, without the cipher.
  const std::string name = "file:plain.db?vfs=unix&cipher=sqlcipher&key=other";
  {
    auto conn = open_ok(name, "uri key");
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v); INSERT INTO t VALUES ('PLAINTEXT-MARKER');"));
  }
  // No plain.db was made, and the whole string, query part included, became the file name in the
  // working directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "plain.db"));
  ASSERT_TRUE(std::filesystem::exists(dir.path() / name));
  const std::string bytes = file_bytes(dir.path() / name);
  EXPECT_EQ(bytes.find("PLAINTEXT-MARKER"), std::string::npos);
  EXPECT_NE(bytes.rfind("SQLite format 3", 0), 0u);
  auto again = open_ok(name, "uri key");
  EXPECT_EQ(again->query("SELECT v FROM t")->next().value()->get_text(0).value(), "PLAINTEXT-MARKER");
}

// Change counts and error messages are per connection in the engine; each statement must
// still see its own while other threads run statements on the same connection.
TEST(SqliteConcurrency, SharedConnectionKeepsCountsAndMessagesApart) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(
      conn->execute_batch("PRAGMA synchronous = OFF;"
                          "CREATE TABLE t (k INTEGER PRIMARY KEY, v INTEGER NOT NULL);"));
  // Rows k = 0..7, each with v = 0.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (?1, 0)", {i}));

  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // For each thread, (t + i) % 4 cycles through all four cases, so over 300 rounds each case
        // runs exactly 75 times.
        switch ((t + i) % 4) {
          case 0:
            // Exactly 1 change for the thread's own row; value_or(99) turns a failure into a fault
            // too.
            if (conn->execute("UPDATE t SET v = v + 1 WHERE k = ?1", {t}).value_or(99) != 1) ++faults;
            break;
          case 1:
            if (conn->execute("UPDATE t SET v = v + 1 WHERE k < 0").value_or(99) != 0) ++faults;
            break;
          case 2: {
            auto r = conn->execute("INSERT INTO t VALUES (?1, NULL)", {100 + t});
            if (r || r.error().text != "SQLite failure: `NOT NULL constraint failed: t.v`") ++faults;
            break;
          }
          default: {
            // k = t already exists, so this insert always violates the primary key.
            auto r = conn->execute("INSERT INTO t VALUES (?1, 1)", {t});
            if (r || r.error().text != "SQLite failure: `UNIQUE constraint failed: t.k`") ++faults;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  auto row = conn->query("SELECT sum(v) FROM t")->next().value();
  // Only case 0 changes data: 8 threads each add 1 to their own row 75 times, which makes 600.
  EXPECT_EQ(row->get_int64(0).value(), 8 * 75);
}

// Every way into the engine at once from many threads on one connection: statements prepared,
// stepped, read column by column and finalized, plain and batch statements, transactions and
// failing statements. Each thread's rows must read back exactly as it wrote them.
TEST(SqliteConcurrency, ManyThreadsOnOneConnectionReadBackExactlyWhatTheyWrote) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(
      conn->execute_batch("PRAGMA synchronous = OFF;"
                          "CREATE TABLE t (owner INTEGER, n INTEGER, s TEXT, r REAL, b BLOB, o TEXT);"));
  constexpr int kThreads = 8;
  constexpr int kRounds = 60;
  std::atomic<int> faults{0};
  // Counts every fault but reports only the first five, so a systematic failure does not flood the
  // log.
  auto fault = [&](const std::string& what) {
    if (faults++ < 5) ADD_FAILURE() << what;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto insert = conn->prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      if (!insert) return fault(insert.error().text);
      for (int i = 0; i < kRounds; ++i) {
        // The text is unique to the thread and round; 40 padding characters make the value longer.
        const std::string text = "t" + std::to_string(t) + "-" + std::to_string(i) + std::string(40, 'x');
        // Odd rounds bind the text into column o, and even rounds bind NULL.
        const std::optional<std::string> odd = i % 2 ? std::optional<std::string>(text) : std::nullopt;
        // i % 3 picks how the row goes in: through the thread's reused statement, through a
        // transaction, or through a statement prepared and finalized in this round.
        switch (i % 3) {
          case 0:
            // The blob is i + 1 bytes, each equal to the thread number. For thread 2 in round 3,
            // that is four bytes of 2.
            if (insert->execute({t, i, text, i / 4.0, Blob(static_cast<std::size_t>(i) + 1, std::uint8_t(t)), odd})
                    .value_or(0) != 1)
              fault("prepared insert");
            break;
          case 1: {
            auto r = conn->transaction([&]() -> std::expected<int, Error> {
              auto a =
                  conn->execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                {t, i, text, i / 4.0, Blob(static_cast<std::size_t>(i) + 1, std::uint8_t(t)), odd});
              if (!a) return std::unexpected(a.error());
              return 1;
            });
            if (!r) fault(r.error().text);
            break;
          }
          default: {
            // A statement of its own, finalized at the end of this block.
            auto once = conn->prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            if (!once ||
                once->execute({t, i, text, i / 4.0, Blob(static_cast<std::size_t>(i) + 1, std::uint8_t(t)), odd})
                        .value_or(0) != 1)
              fault("own statement");
          }
        }
        // Each thread's failure names its own table, so a message taken from another thread's
        // statement would not match.
        auto bad = conn->execute("SELECT * FROM missing_" + std::to_string(t));
        if (bad || bad.error().text != "SQLite failure: `no such table: missing_" + std::to_string(t) + "`")
          fault("error message");
        if (!conn->execute_batch("SELECT 1; SELECT 2;")) fault("batch");

        // Every row this thread wrote so far, column by column.
        auto rows = conn->query("SELECT n, s, r, b, o FROM t WHERE owner = ?1 ORDER BY n", {t});
        if (!rows) return fault(rows.error().text);
        int seen = 0;
        while (true) {
          auto row = rows->next();
          if (!row) return fault(row.error().text);
          if (!*row) break;
          const Row& r = **row;
          const int n = seen++;
          const std::string want = "t" + std::to_string(t) + "-" + std::to_string(n) + std::string(40, 'x');
          auto o = r.get_opt_text(4);
          // Column 4 is NULL exactly for even n, and both is_null and get_opt_text must agree on
          // it.
          if (r.column_count() != 5 || r.get_int64(0).value_or(-1) != n || r.get_text(1).value_or("") != want ||
              r.get_double(2).value_or(-1) != n / 4.0 ||
              r.get_blob(3).value_or(Blob{1}) != Blob(static_cast<std::size_t>(n) + 1, std::uint8_t(t)) || !o ||
              o->has_value() != (n % 2 == 1) || (o->has_value() && **o != want) || r.is_null(4) == (n % 2 == 1) ||
              r.column_type(1) != Type::Text)
            fault("row " + std::to_string(n) + " of thread " + std::to_string(t));
        }
        // After round i the thread has written i + 1 rows, and none of them may be missing or
        // extra.
        if (seen != i + 1) fault("thread " + std::to_string(t) + " saw " + std::to_string(seen) + " rows");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  // Every thread wrote one row per round: 8 × 60 = 480.
  EXPECT_EQ(conn->query("SELECT count(*) FROM t")->next().value()->get_int64(0).value(), kThreads * kRounds);
}

std::int64_t count_rows(Connection& conn, const char* table) {
  // value() throws when the query or its step fails, which fails the calling test.
  auto row = conn.query(std::string("SELECT COUNT(*) FROM ") + table)->next().value();
  return row->get_int64(0).value();
}

using Group = std::expected<int, Error>;

// The outcome without the value (this library's expected has no transform).
template <class T>
std::expected<void, Error> outcome(std::expected<T, Error>&& r) {
  // Keeps the error and drops the value, so cases of different result types share one signature.
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// A group of inserts stands or falls together: a failing statement, a failing body and a
// throwing body all leave nothing of the group, and the connection works on afterwards.
TEST(SqliteTransaction, CommitsOrRollsBackTheWholeGroup) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY);"));
  struct Case {
    const char* name;
    std::function<Group()> body;
    std::string error;  // "" for a commit
  };
  // The case lambdas capture this reference and run inside conn->transaction.
  Connection& c = *conn;
  // In the nested case, the body calls transaction on the same thread. The recursive mutex lets it
  // in again, the engine refuses the second BEGIN with its text, and the outer transaction then
  // rolls back.
  const Case cases[] = {
      {"second insert fails",
       [&]() -> Group {
         if (auto r = c.execute("INSERT INTO t VALUES ('a')"); !r) return std::unexpected(r.error());
         // The second 'a' breaks the primary key, and the rollback removes the first 'a' too.
         if (auto r = c.execute("INSERT INTO t VALUES ('a')"); !r) return std::unexpected(r.error());
         return 2;
       },
       "SQLite failure: `UNIQUE constraint failed: t.k`"},
      {"body fails after its writes",
       [&]() -> Group {
         (void)c.execute("INSERT INTO t VALUES ('b')");
         // The body fails after a successful insert, and that insert of 'b' is rolled back.
         Error e;
         e.text = "given up";
         return std::unexpected(e);
       },
       "given up"},
      {"nested transaction", [&]() -> Group { return c.transaction([] { return Group(1); }); },
       "SQLite failure: `cannot start a transaction within a transaction`"},
      {"commit",
       [&]() -> Group {
         if (auto r = c.execute("INSERT INTO t VALUES ('c')"); !r) return std::unexpected(r.error());
         return 1;
       },
       ""},
  };
  std::int64_t committed = 0;
  for (const auto& k : cases) {
    auto r = conn->transaction(k.body);
    // Only the "commit" case succeeds, so `committed` reaches 1 and the table holds just 'c'.
    EXPECT_EQ(r ? std::string() : r.error().text, k.error) << k.name;
    if (r) ++committed;
    EXPECT_EQ(count_rows(*conn, "t"), committed) << k.name;
    // A nonzero autocommit means no transaction is left open on the handle after any case, failing
    // or not.
    EXPECT_NE(sqlite3_get_autocommit(conn->handle()), 0) << k.name;
  }
  // The throw passes out of transaction; the Transaction destructor rolls back during unwinding,
  // so 'd' is not kept.
  EXPECT_THROW(conn->transaction([&]() -> Group {
    (void)c.execute("INSERT INTO t VALUES ('d')");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(count_rows(*conn, "t"), committed);
  // The group that failed on its second insert succeeds when retried without the fault.
  ASSERT_TRUE(conn->transaction([&]() -> Group {
    if (auto r = c.execute("INSERT INTO t VALUES ('a')"); !r) return std::unexpected(r.error());
    if (auto r = c.execute("INSERT INTO t VALUES ('b')"); !r) return std::unexpected(r.error());
    return 2;
  }));
  EXPECT_EQ(count_rows(*conn, "t"), committed + 2);
}

// Another thread's write on the same connection never lands inside an open transaction: it
// waits until the transaction ends, and a rollback does not take it along.
TEST(SqliteTransaction, AnotherThreadsWriteIsNotSwallowedByARollback) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY);"));
  std::mutex m;
  std::condition_variable cv;
  bool other_started = false;
  bool other_done = false;
  std::thread other;
  // The body runs while the transaction holds the connection's mutex.
  auto r = conn->transaction([&]() -> Group {
    if (auto w = conn->execute("INSERT INTO t VALUES ('mine')"); !w) return std::unexpected(w.error());
    // This thread's insert blocks on that mutex until the transaction ends. It is joined only
    // after transaction returns, because joining inside the body would wait forever.
    other = std::thread([&] {
      {
        std::lock_guard lock(m);
        other_started = true;
      }
      cv.notify_all();
      EXPECT_TRUE(conn->execute("INSERT INTO t VALUES ('other')"));
      std::lock_guard lock(m);
      other_done = true;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return other_started; });
    // The other write must not finish while this transaction is open; the wait only gives it
    // the chance to (the test passes however long it takes to start).
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return other_done; }));
    Error e;
    e.text = "rolled back";
    return std::unexpected(e);
  });
  // By now the rollback has released the mutex, and the other insert ran outside the transaction.
  other.join();
  EXPECT_EQ(r.error().text, "rolled back");
  auto rows = conn->query("SELECT k FROM t")->next().value();
  ASSERT_TRUE(rows);
  // 'mine' went with the rollback, and 'other' stayed.
  EXPECT_EQ(rows->get_text(0).value(), "other");
  EXPECT_EQ(count_rows(*conn, "t"), 1);
}

// A read cursor that another command keeps open across a rolled-back transaction reads on.
TEST(SqliteTransaction, RollbackLeavesAnotherCommandsOpenCursorReading) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "a.db");
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (k INTEGER PRIMARY KEY); CREATE TABLE u (k TEXT PRIMARY KEY);"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (?1)", {i}));
  // The cursor stays open, stepped to its first row, while another thread runs its transaction.
  auto rows = conn->query("SELECT k FROM t ORDER BY k").value();
  ASSERT_EQ(rows.next().value()->get_int64(0).value(), 0);
  // The second 'x' breaks the primary key of u, so this transaction rolls back while the cursor on
  // t is still open.
  std::thread([&] {
    auto r = conn->transaction([&]() -> Group {
      if (auto w = conn->execute("INSERT INTO u VALUES ('x')"); !w) return std::unexpected(w.error());
      if (auto w = conn->execute("INSERT INTO u VALUES ('x')"); !w) return std::unexpected(w.error());
      return 2;
    });
    EXPECT_FALSE(r);
  }).join();
  // The cursor reads on through rows 1 to 4 after the rollback, with no error.
  for (int i = 1; i < 5; ++i) {
    auto row = rows.next();
    ASSERT_TRUE(row) << row.error().text;
    ASSERT_TRUE(*row);
    EXPECT_EQ((*row)->get_int64(0).value(), i);
  }
  EXPECT_FALSE(rows.next().value());
  EXPECT_EQ(count_rows(*conn, "u"), 0);
}

// A second connection (a second window, a backup tool) holding the file for a moment makes
// reads, writes and a transaction wait instead of failing with "database is locked".
TEST(SqliteBusy, StatementsWaitForAnotherConnectionsLock) {
  TempDir dir;
  const auto path = dir.path() / "a.db";
  auto conn = open_ok(path);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (k INTEGER);"));
  // A second connection on the same file with the same key, used only to hold the file's lock.
  auto other = open_ok(path);
  struct Case {
    const char* name;
    std::function<std::expected<void, Error>()> run;
  };
  const Case cases[] = {
      {"read",
       [&]() -> std::expected<void, Error> {
         auto rows = conn->query("SELECT COUNT(*) FROM t");
         if (!rows) return std::unexpected(rows.error());
         return outcome(rows->next());
       }},
      {"write", [&]() -> std::expected<void, Error> { return outcome(conn->execute("INSERT INTO t VALUES (1)")); }},
      {"transaction",
       [&]() -> std::expected<void, Error> {
         return conn->transaction(
             [&]() -> std::expected<void, Error> { return outcome(conn->execute("INSERT INTO t VALUES (2)")); });
       }},
  };
  for (const auto& c : cases) {
    // EXCLUSIVE keeps readers out too, as a writer committing does.
    ASSERT_TRUE(other->execute_batch("BEGIN EXCLUSIVE; INSERT INTO t VALUES (0);"));
    std::promise<std::expected<void, Error>> result;
    std::atomic<bool> started{false};
    // The case runs on its own thread. `started` lets the main thread wait until that thread
    // exists before the timer begins.
    std::thread runner([&] {
      started = true;
      result.set_value(c.run());
    });
    while (!started) std::this_thread::yield();
    // Held briefly, well inside the timeout; the statement meets the lock if it gets there first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Committing releases the lock and lets the waiting statement finish.
    ASSERT_TRUE(other->execute_batch("COMMIT;"));
    runner.join();
    auto r = result.get_future().get();
    EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().text);
  }
  // The three held locks each wrote a 0, the write case added 1 and the transaction case added 2:
  // 5 rows in all.
  EXPECT_EQ(count_rows(*conn, "t"), 5);
}

TEST(SqliteOpen, NewFileAndItsJournalAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  const auto path = dir.path() / "a.db";
  // With umask 0, nothing masks the mode bits, so a 0600 result can only come from open's own
  // mode. The old umask is put back right after.
  const mode_t old = ::umask(0);
  auto conn = open_ok(path);
  ::umask(old);
  // The transaction is left open so the journal exists while its mode is checked.
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));
  const auto journal = std::filesystem::path(path.string() + "-journal");
  ASSERT_TRUE(std::filesystem::exists(journal));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(conn->execute_batch("COMMIT;"));
  // The first open made the file, and a second open of the existing file reports that it did not.
  EXPECT_TRUE(conn->created_file());
  EXPECT_FALSE(open_ok(path)->created_file());
}

TEST(SqliteOpen, PathWithANulIsRefusedBeforeAnyFileIsMade) {
  TempDir dir;
  const std::string cut = (dir.path() / "a.db").string();
  // The string constructor with a length keeps the NUL inside the path instead of ending the
  // string there.
  auto conn = Connection::open(cut + std::string("\0.other", 7), util::SecretString("k"));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text, "database path contains a NUL character");
  // The directory stays empty, so nothing was created under the part of the path before the NUL
  // either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace halvek::sqlite

namespace halvek::sqlite {
namespace {

// A caller's error type that keeps where the failure came from.
struct Failure {
  // An error from the layer gets an "engine: " prefix, so tests can tell it apart from the
  // reader's own failures.
  explicit Failure(Error e) : text("engine: " + e.text) {}
  explicit Failure(std::string t) : text(std::move(t)) {}
  std::string text;
};

TEST(SqliteCollect, EveryRowInOrderOrTheFirstFailureAlone) {
  TempDir dir;
  auto conn = open_ok(dir.path() / "c.db");
  ASSERT_TRUE(
      conn->execute_batch("CREATE TABLE t (n INTEGER, s); INSERT INTO t VALUES (1, 'a'), (2, NULL), (3, 'c');"));
  // Reads column s as text; a NULL s fails as the layer's "Null value", wrapped as a Failure.
  auto text_of = [](const Row& row) -> std::expected<std::string, Failure> {
    auto s = row.get_text(1);
    if (!s) return std::unexpected(Failure(std::move(s.error())));
    return *s;
  };

  // The rows with n = 3 and n = 1 have a non-NULL s; descending order gives "c" and then "a".
  auto all = collect(conn->query("SELECT n, s FROM t WHERE s IS NOT NULL ORDER BY n DESC"), text_of);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::string>{"c", "a"}));
  // No matching rows is a success with an empty list.
  auto none = collect(conn->query("SELECT n, s FROM t WHERE n > 9"), text_of);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The reader's own failure, at the second row, ends the list.
  auto stopped = collect(conn->query("SELECT n, s FROM t ORDER BY n"), text_of);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "engine: Null value");
  int seen = 0;
  // `seen` staying at 2 shows that collect calls the reader no more after its failure.
  auto refused = collect(conn->query("SELECT n, s FROM t ORDER BY n"), [&](const Row&) -> std::expected<int, Failure> {
    if (++seen == 2) return std::unexpected(Failure(std::string("second row")));
    return seen;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "second row");
  EXPECT_EQ(seen, 2);

  // A statement the engine refuses: its text in the caller's type, or as the text itself.
  auto bad = collect(conn->query("SELECT nope FROM t"), text_of);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "engine: SQLite failure: `no such column: nope`");
  // With E = std::string, error_as gives the engine text unchanged.
  auto bad_text =
      collect(conn->query("SELECT nope FROM t"), [](const Row&) -> std::expected<int, std::string> { return 0; });
  ASSERT_FALSE(bad_text);
  EXPECT_EQ(bad_text.error(), "SQLite failure: `no such column: nope`");
}

}  // namespace
}  // namespace halvek::sqlite
