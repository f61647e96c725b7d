// Unseal of an existing database and the wallet list with box titles over 1,000 wallets: median
// times, and our wrapper against the engine's C interface called directly in the same run, on
// a connection opened as the wrapper opens its own (no engine mutex). Targets: the list
// statement <= 1.1x, the command's record path (WalletDb) <= 1.3x the C interface. Each
// measurement runs in a child process, in turns with one where the engine keeps its own
// allocator instead of the wrapper's wiping one; the ratios between the two are shown last.
//
//   bench_db [runs]
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "domains/auth/api.hpp"
#include "domains/wallet/db.hpp"
#include "lib/command.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/store/store.hpp"
#include "schema/schema.hpp"
#include "session/session.hpp"

using namespace halvek;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kKey = "bench key";
// With 20 boxes, wallet i goes to box i % 20, so each box holds 50 wallets.
constexpr int kWallets = 1000;
constexpr int kBoxes = 20;

// The statement behind wallet_list_with_box, as WalletDb runs it.
constexpr const char* kListWithBox =
    "SELECT w.id, w.box_id, b.title AS box_title, w.title, w.public_key, w.key_scheme\n"
    "FROM wallets w\n"
    "JOIN boxes b ON w.box_id = b.id\n"
    "ORDER BY b.title, w.title";
// Both unseal paths, C and wrapper, finish by reading this value.
constexpr const char* kRpcUrl = "SELECT value FROM config WHERE key='rpc_url' LIMIT 1";

// The unseal command is handed this object. Its events are dropped, and stores are opened from the
// registry rooted at the benchmark directory.
class BenchApp final : public AppHandle {
 public:
  explicit BenchApp(std::filesystem::path dir) : stores_(std::move(dir)) {}
  void emit(std::string_view, const Json&) override {}
  std::expected<std::shared_ptr<store::Store>, std::string> store(const std::string& name) override {
    return stores_.open(name);
  }

 private:
  store::StoreRegistry stores_;
};

// Both list paths copy the six text columns of kListWithBox into this shape, so their costs
// compare.
struct Row6 {
  std::string id, box_id, box_title, title, public_key, key_scheme;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_db: %s\n", what.c_str());
  std::exit(1);
}

// Sorts a copy and takes the element at size / 2. With an even count this is the upper middle: of
// 4 samples it takes the third smallest.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double time_ms(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds the full schema first, then one config row, 20 boxes, 1,000 wallets and 1,000 vault rows.
void fill(const std::filesystem::path& path) {
  auto conn = sqlite::Connection::open(path.string(), util::SecretString(kKey));
  if (!conn) die(conn.error().text);
  if (auto r = schema::full_schema(**conn); !r) die(r.error().text);
  auto& c = **conn;
  // The 2,021 inserts run between one BEGIN and one COMMIT.
  if (!c.execute_batch("BEGIN;")) die("begin");
  c.execute("INSERT INTO config (key, value) VALUES ('rpc_url', 'https://api.devnet.solana.com')").value();
  for (int b = 0; b < kBoxes; ++b)
    c.execute("INSERT INTO boxes (id, title) VALUES (?1, ?2)", {"box-" + std::to_string(b), "Box " + std::to_string(b)})
        .value();
  auto wallet = c.prepare(
                     "INSERT INTO wallets (id, box_id, public_key, key_scheme, title, description) "
                     "VALUES (?1, ?2, ?3, 'solana_ed25519', ?4, NULL)")
                    .value();
  auto vault =
      c.prepare("INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES (?1, ?2, ?3, ?4)")
          .value();
  for (int i = 0; i < kWallets; ++i) {
    const std::string id = "wallet-" + std::to_string(i);
    // i * 7919 differs for each i, so every public key is distinct. For example, wallet 2 gets
    // "PubKey15838" followed by 23 x's.
    if (!wallet.execute({id, "box-" + std::to_string(i % kBoxes),
                         "PubKey" + std::to_string(i * 7919) + "xxxxxxxxxxxxxxxxxxxxxxx",
                         "Wallet " + std::to_string(i)}))
      die("insert wallet");
    // Each vault row gets its own derivation path, with the wallet index as account number, and an
    // 88-character secret.
    if (!vault.execute(
            {"vault-" + std::to_string(i), id, "m/44'/501'/" + std::to_string(i) + "'/0'", std::string(88, 'S')}))
      die("insert vault");
  }
  if (!c.execute_batch("COMMIT;")) die("commit");
}

// ---- the engine's C interface, no wrapper ----

sqlite3* c_open(const std::string& path, int mutex_flag = SQLITE_OPEN_NOMUTEX) {
  // The cipher and key are set right after opening and before any other statement, so the engine
  // reads the file through aes256cbc with kKey.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | mutex_flag, nullptr) != SQLITE_OK)
    die("c open");
  sqlite3mc_config(db, "cipher", sqlite3mc_cipher_index("aes256cbc"));
  sqlite3_key_v2(db, "main", kKey, static_cast<int>(std::strlen(kKey)));
  sqlite3_exec(db, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
  return db;
}

void c_unseal(const std::string& path) {
  sqlite3* db = c_open(path);
  // Follows the wrapper's unseal statements with the C interface: foreign keys on, schema version,
  // then rpc_url.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  // Unlike wrapper_unseal, which runs full_schema, this only requires user_version to be 3.
  if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != 3) die("c version");
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, kRpcUrl, -1, &st, nullptr);
  if (sqlite3_step(st) != SQLITE_ROW) die("c rpc");
  // The URL is copied into a string, as the wrapper's get_text copies it, so both paths do the
  // same work.
  std::string url(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
}

// column_text is called before column_bytes, so the byte count matches the text returned.
std::string c_text(sqlite3_stmt* st, int i) {
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                     static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
}

// The statement is prepared and finalized on each call, so every timed list includes its prepare.
std::vector<Row6> c_list(sqlite3* db) {
  std::vector<Row6> out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kListWithBox, -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back({c_text(st, 0), c_text(st, 1), c_text(st, 2), c_text(st, 3), c_text(st, 4), c_text(st, 5)});
  sqlite3_finalize(st);
  return out;
}

// ---- the same statements through the wrapper ----

void wrapper_unseal(const std::string& path) {
  auto conn = sqlite::Connection::open(path, util::SecretString(kKey));
  if (!conn) die(conn.error().text);
  if (auto r = schema::full_schema(**conn); !r) die(r.error().text);
  // value() throws if the query failed. An empty result or a non-text value ends the benchmark on
  // the next lines.
  auto rows = (*conn)->query(kRpcUrl);
  auto row = rows.value().next();
  if (!row || !*row) die("rpc");
  if (!(*row)->get_text(0)) die("rpc text");
}

// next() yields an error, an empty value at the end, or a row. Each of the six columns must be
// text, or value() throws.
std::vector<Row6> wrapper_list(sqlite::Connection& conn) {
  std::vector<Row6> out;
  auto rows = conn.query(kListWithBox);
  if (!rows) die(rows.error().text);
  while (true) {
    auto row = rows->next();
    if (!row) die(row.error().text);
    if (!*row) break;
    const sqlite::Row& r = **row;
    out.push_back({r.get_text(0).value(), r.get_text(1).value(), r.get_text(2).value(), r.get_text(3).value(),
                   r.get_text(4).value(), r.get_text(5).value()});
  }
  return out;
}

// The target is strict: a time equal to the target is reported as missed.
void report(const char* name, double ms, double target_ms) {
  std::printf("%-44s median %8.3f ms   (target < %.0f ms: %s)\n", name, ms, target_ms,
              ms < target_ms ? "met" : "MISSED");
}

// Unlike report, a ratio equal to the target counts as met.
void ratio(const char* name, double ours, double baseline, double target) {
  std::printf("%-44s %.3f / %.3f ms = %.2fx   (target <= %.2fx: %s)\n", name, ours, baseline, ours / baseline, target,
              ours / baseline <= target ? "met" : "MISSED");
}

// Medians of one whole measurement, in ms.
struct Medians {
  // command_unseal and dto_list go through the command and WalletDb. ours_* go through the wrapper
  // and c_* through the C interface. c_locked uses a connection with the engine mutex.
  double command_unseal, dto_list, ours_unseal, c_unseal, ours_list, c_list, c_locked;
};

// Each unseal run times the command, then the wrapper, then the C interface. The lists run three
// times as often, and their four variants take turns within each iteration.
Medians measure(int runs) {
  // Each measurement runs in its own forked child, so its process id gives it a directory of its
  // own.
  const auto dir = std::filesystem::temp_directory_path() / ("halvek-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "bench.db").string();
  fill(path);

  auto app = std::make_shared<BenchApp>(dir);
  // Records the database path in the store handed to the unseal command.
  app->store("store.json").value()->set("db_path", path);

  std::vector<double> command_unseal, ours_unseal, c_unseal_ms;
  for (int i = 0; i < runs; ++i) {
    session::logout();  // the earlier connection closes outside the timed part
    command_unseal.push_back(time_ms([&] {
      if (auto r = auth::LoginManager::unseal_with_encryption_key(auth::command_env(), *app, util::SecretString(kKey));
          !r)
        die(r.error().text());
    }));
    ours_unseal.push_back(time_ms([&] { wrapper_unseal(path); }));
    c_unseal_ms.push_back(time_ms([&] { c_unseal(path); }));
  }

  // The last timed unseal left its connection in the session, and all four list variants run
  // against that database.
  auto conn = session::get_db_conn().value();
  sqlite3* raw = c_open(path);
  // Same as raw, but opened with SQLITE_OPEN_FULLMUTEX; it is used only for the printed
  // comparison.
  sqlite3* raw_locked = c_open(path, SQLITE_OPEN_FULLMUTEX);
  std::vector<double> dto_list, ours_list, c_list_ms, c_locked_ms;
  for (int i = 0; i < runs * 3; ++i) {
    dto_list.push_back(time_ms([&] {
      auto r = wallet::WalletDb::list_wallets_with_box(*conn);
      if (!r || r->size() != kWallets) die("wallet list");
    }));
    ours_list.push_back(time_ms([&] {
      if (wrapper_list(*conn).size() != kWallets) die("wrapper list");
    }));
    c_list_ms.push_back(time_ms([&] {
      if (c_list(raw).size() != kWallets) die("c list");
    }));
    c_locked_ms.push_back(time_ms([&] {
      if (c_list(raw_locked).size() != kWallets) die("c list");
    }));
  }
  sqlite3_close_v2(raw);
  sqlite3_close_v2(raw_locked);
  // The session closes before conn, the last reference held here, is reset, and both happen before
  // the directory is removed.
  session::logout();
  conn.reset();

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return {median_ms(command_unseal), median_ms(dto_list),  median_ms(ours_unseal), median_ms(c_unseal_ms),
          median_ms(ours_list),      median_ms(c_list_ms), median_ms(c_locked_ms)};
}

// One measurement in a child process, where the engine starts afresh: with its own allocator when
// `engine_allocator` (the engine started before the wrapper could install its wiping one).
Medians measure_in_child(int runs, bool engine_allocator) {
  int fds[2];
  // The child sends its Medians back through this pipe as raw bytes. This works because the struct
  // holds only doubles and both processes run the same binary.
  if (::pipe(fds) != 0) die("pipe");
  const pid_t child = ::fork();
  if (child < 0) die("fork");
  if (child == 0) {
    ::close(fds[0]);
    if (engine_allocator) sqlite3_initialize();
    // With engine_allocator, the engine has already started, so initialize_engine must report
    // false. Without it, it must report true, meaning the wiping allocator was installed. Any
    // other result ends the run.
    if (sqlite::initialize_engine() == engine_allocator) die("allocator not as intended");
    const Medians m = measure(runs);
    if (::write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) die("write");
    // _Exit skips atexit handlers and stdio flushing in the child, so only the pipe carries
    // results.
    std::_Exit(0);
  }
  ::close(fds[1]);
  Medians m{};
  // A short read, for example when the child died before writing, is treated as a failed
  // measurement.
  const bool read_whole = ::read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read_whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("measurement failed");
  return m;
}

// Each field's median over the measurements.
Medians median_of(const std::vector<Medians>& all) {
  // Gathers one field from every measurement through the pointer to member, then takes its median.
  auto field = [&](double Medians::*f) {
    std::vector<double> v;
    for (const auto& m : all) v.push_back(m.*f);
    return median_ms(std::move(v));
  };
  return {field(&Medians::command_unseal), field(&Medians::dto_list),  field(&Medians::ours_unseal),
          field(&Medians::c_unseal),       field(&Medians::ours_list), field(&Medians::c_list),
          field(&Medians::c_locked)};
}

}  // namespace

int main(int argc, char** argv) {
  // Runs are at least 5 and default to 101; the lists run three times that many.
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 101;
  // The wiping allocator against the engine's own, taking turns.
  constexpr int kRounds = 3;
  std::vector<Medians> wiping, plain;
  for (int r = 0; r < kRounds; ++r) {
    // Each round measures the engine's own allocator first, then the wiping one, so a drift in
    // load falls on both.
    plain.push_back(measure_in_child(runs, true));
    wiping.push_back(measure_in_child(runs, false));
  }
  // m holds the wiping-allocator medians and p the engine-allocator ones; the targets are checked
  // on m.
  const Medians m = median_of(wiping), p = median_of(plain);

  std::printf("%s on SQLite %s, cipher aes256cbc; %d runs (list: %d), %d wallets; medians of %d measurements\n",
              sqlite3mc_version(), sqlite3_libversion(), runs, runs * 3, kWallets, kRounds);
  // The unseal command must take under 10 ms and the WalletDb list under 5 ms.
  report("unseal (command body: store, open, schema, rpc_url)", m.command_unseal, 10);
  report("wallet_list_with_box (WalletDb, records)", m.dto_list, 5);
  ratio("unseal statements, wrapper / C API", m.ours_unseal, m.c_unseal, 1.2);
  ratio("list statement, wrapper / C API", m.ours_list, m.c_list, 1.1);
  ratio("wallet list records (WalletDb) / C API", m.dto_list, m.c_list, 1.3);
  std::printf("%-44s %.3f ms\n", "  for comparison: C API with the engine mutex", m.c_locked);
  std::printf("\nthe engine's allocator wiping freed blocks / the engine's own, in turns:\n");
  auto turn = [](const char* name, double ours, double engine) {
    std::printf("%-44s %.3f / %.3f ms = %.2fx\n", name, ours, engine, ours / engine);
  };
  // Each ratio is the wiping allocator's median over the engine allocator's median for the same
  // path.
  turn("  unseal (command body)", m.command_unseal, p.command_unseal);
  turn("  wallet list records (WalletDb)", m.dto_list, p.dto_list);
  turn("  list statement, C API", m.c_list, p.c_list);
  return 0;
}
