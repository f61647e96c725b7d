// The wiping free's cost on allocation-heavy core work: get_accounts of one wallet with 10,000
// accounts (a JSON answer of 10,000 rows through the command table) and the unseal, through the
// windowless driver as built (build/halvek-invoke, free and realloc wiping every block) and
// through the same driver on glibc's plain free (build/halvek-invoke-plain-free). The two take
// turns on copies of one database; the ratio of each turn, min / median / max.
//
//   halvek_bench_wiping_free [runs]      (10 at least)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../timing.hpp"
#include "platform/json/json.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "support/driver_process.hpp"

using namespace halvek;

namespace {

using halvek::bench::max_of;
using halvek::bench::median;
using halvek::bench::min_of;
using halvek::bench::wall_ms;

// Size of the one wallet the lists read; the report's "10,000" label assumes this value.
constexpr int kAccounts = 10000;
constexpr int kMints = 50;
// Used for init, for every unseal and for opening the file directly in fill, so each of them
// reaches the same encrypted database.
constexpr const char* kKey = "bench wiping free key";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_wiping_free: %s\n", what.c_str());
  std::exit(1);
}

// Returns the answer's "ok" member; a missing answer or one without "ok" ends the run with the
// error text.
json::Json ok_of(const std::optional<json::Json>& answer, const char* what) {
  if (!answer || !answer->contains("ok")) die(std::string(what) + ": " + testing::err_of(answer));
  return (*answer)["ok"];
}

// Pads tag plus n to 44 characters with letters picked from position and n: for ("Ata", 3), "Ata3"
// has length 4, so the next letter is 'A' + (4*7+3)%26 = 'F'.
std::string address(const char* tag, int n) {
  std::string s = std::string(tag) + std::to_string(n);
  while (s.size() < 44) s += static_cast<char>('A' + (s.size() * 7 + static_cast<std::size_t>(n)) % 26);
  return s;
}

// Writes the rows straight into the file the driver set up, past the command table, inside one
// transaction; the first failed insert returns its error and die reports it.
void fill(const std::string& path, const std::string& wallet_id) {
  auto conn = sqlite::Connection::open(path, util::SecretString(kKey));
  if (!conn) die(conn.error().text);
  auto& c = **conn;
  auto done = c.transaction([&]() -> std::expected<int, sqlite::Error> {
    for (int m = 0; m < kMints; ++m)
      if (auto r = c.execute("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, 6)",
                             {"mint-" + std::to_string(m), "TK" + std::to_string(m), address("Mint", m)});
          !r)
        return std::unexpected(r.error());
    // One prepared statement serves all 10,000 account rows.
    auto insert = c.prepare(
        "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals, is_frozen) "
        "VALUES (?1, ?2, ?3, ?4, 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA', ?5, ?6, ?7)");
    if (!insert) return std::unexpected(insert.error());
    for (int i = 0; i < kAccounts; ++i) {
      // Odd i takes one of the 50 table mints (i=3 gives Mint3); even i gets an address of its own
      // that the mints table lacks (i=4 gives Free4).
      const std::string mint = i % 2 ? address("Mint", i % kMints) : address("Free", i);
      // The balance is computed as long long because i*1000003 passes the int range for large i
      // (9999 gives about 1e10).
      if (auto r = insert->execute({"acct-" + std::to_string(i), wallet_id, address("Ata", i), mint,
                                    static_cast<long long>(i) * 1000003, i % 10, i % 7 == 0});
          !r)
        return std::unexpected(r.error());
    }
    return 0;
  });
  if (!done) die(done.error().text);
}

// One driver binary with its own directory and database copy, plus the times gathered over all its
// turns.
struct Variant {
  const char* name;
  std::filesystem::path program;
  std::filesystem::path dir;
  std::vector<double> unseal_ms, list_ms;
};

// One turn: a fresh driver unseals, then lists the accounts `lists` times.
void turn(Variant& v, const std::string& list, int lists) {
  // Each turn starts a new driver, but the timers cover only sending a request and reading its
  // answer line, not process start.
  testing::DriverProcess::Options options;
  options.program = v.program;
  testing::DriverProcess driver(v.dir, options);
  const std::string unseal =
      json::dump(testing::request("unseal_database_with_encryption_key", {{"encryptionKey", kKey}}));
  std::optional<std::string> line;
  v.unseal_ms.push_back(wall_ms([&] {
    driver.send(unseal);
    line = driver.line();
  }));
  // A good unseal answer starts with {"ok"; a good list answer must start with {"ok":[, an array.
  if (!line || line->rfind("{\"ok\"", 0) != 0) die(std::string(v.name) + " unseal: " + line.value_or("(no answer)"));
  for (int i = 0; i < lists; ++i) {
    v.list_ms.push_back(wall_ms([&] {
      driver.send(list);
      line = driver.line();
    }));
    if (!line || line->rfind("{\"ok\":[", 0) != 0)
      die(std::string(v.name) + " get_accounts: " + line.value_or("(no answer)").substr(0, 200));
  }
  driver.finish();
}

// Pairs the turns by index, so a and b must be the same length, which holds because both variants
// run the same turns; 12 ms against 10 ms gives 1.2.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

void report(const char* what, const std::vector<double>& wiping, const std::vector<double>& plain) {
  const auto r = ratios(wiping, plain);
  std::printf("%-38s %9.2f ms %9.2f ms   %.3f / %.3f / %.3fx\n", what, median(wiping), median(plain), min_of(r),
              median(r), max_of(r));
}

}  // namespace

int main(int argc, char** argv) {
  // Fewer than 10 turns are raised to 10; a non-numeric argument reads as 0 and also gives 10.
  const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10;
  constexpr int kListsPerTurn = 5;
  // The pid keeps runs at the same time out of each other's directories.
  const auto root = std::filesystem::temp_directory_path() / ("halvek-bench-wiping-" + std::to_string(::getpid()));
  const std::filesystem::path bin = testing::driver_path();
  Variant wiping{"wiping free", bin, root / "wiping", {}, {}};
  // The plain-free driver is expected beside the wiping one.
  Variant plain{"plain free", bin.parent_path() / "halvek-invoke-plain-free", root / "plain", {}, {}};
  for (auto* v : {&wiping, &plain}) std::filesystem::create_directories(v->dir);

  const auto db_path = (wiping.dir / "vault.db").string();
  testing::write_store(wiping.dir, db_path);
  std::string wallet_id;
  {
    // The schema, box and wallet come from commands so that fill has a real wallet id; the driver
    // finishes before fill opens the file.
    testing::DriverProcess setup(wiping.dir);
    ok_of(setup.call(
              testing::request("db_init_with_encryption_key_cmd", {{"encryptionKey", kKey}, {"cluster", "devnet"}})),
          "init");
    ok_of(setup.call(testing::request("unseal_database_with_encryption_key", {{"encryptionKey", kKey}})), "unseal");
    const auto box =
        ok_of(setup.call(testing::request("wallet_box_create", {{"title", "Main"}, {"description", ""}})), "box");
    const auto wallet = ok_of(
        setup.call(testing::request("wallet_create", {{"boxId", box["id"]}, {"title", "w"}, {"description", ""}})),
        "wallet");
    wallet_id = wallet["id"].get<std::string>();
    setup.finish();
  }
  fill(db_path, wallet_id);
  const auto plain_db = (plain.dir / "vault.db").string();
  // Copied only after fill, so both variants read identical rows.
  std::filesystem::copy_file(db_path, plain_db);
  testing::write_store(plain.dir, plain_db);

  const std::string list = json::dump(testing::request("get_accounts", {{"walletId", wallet_id}}));
  // Warm both (page cache, the drivers' first start), then turns, each pair in alternating order.
  turn(wiping, list, 1);
  turn(plain, list, 1);
  // Drops the warm-up timings so they don't enter the medians or ratios.
  for (auto* v : {&wiping, &plain}) v->unseal_ms.clear(), v->list_ms.clear();
  for (int r = 0; r < runs; ++r) {
    // Even runs put wiping first and odd runs plain first, so any benefit from running second
    // falls to each variant equally.
    if (r % 2 == 0) {
      turn(wiping, list, kListsPerTurn);
      turn(plain, list, kListsPerTurn);
    } else {
      turn(plain, list, kListsPerTurn);
      turn(wiping, list, kListsPerTurn);
    }
  }

  std::printf("%d turns (%d lists each) in alternating order, %d accounts\n", runs, kListsPerTurn, kAccounts);
  std::printf("%-38s %12s %12s   %s\n", "", "wiping", "plain", "ratio wiping / plain, min / median / max");
  report("get_accounts of 10,000 accounts", wiping.list_ms, plain.list_ms);
  report("unseal (key derivation, schema check)", wiping.unseal_ms, plain.unseal_ms);

  // The error_code overload keeps a failed cleanup from throwing at exit.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
