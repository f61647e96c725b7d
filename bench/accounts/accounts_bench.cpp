// The token-account list of one wallet with 10,000 accounts, as the interface asks for it:
// get_accounts through the windowless driver (build/halvek-invoke), from the request line
// written to the whole answer line read, medians of the runs. Baselines in the same run: the
// listing statement through the engine's C interface in this process, and the driver's
// resident memory before the first list. Targets: <= 40 ms per list, <= 60 MB resident
// after 20 lists.
//
//   halvek_bench_accounts [runs]      (20 lists at least; lists and statements in turns)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Each of the 10,000 accounts belongs to the one wallet, so a full listing has exactly kAccounts
// rows; both the C listing and the parsed driver answer are checked against this count.
constexpr int kAccounts = 10000;
// Odd-numbered accounts cycle through these 50 registered mints by i % kMints, so account 53
// points at the mint of n = 3.
constexpr int kMints = 50;
// The driver's init, fill's wrapper connection and the C connection in main all open the database
// with this one key, so all three must use the same value.
constexpr const char* kKey = "bench accounts key";
// The statement get_accounts runs for the filter "all".
constexpr const char* kListing =
    "SELECT a.ata_address, w.public_key AS owner, a.mint_address, "
    "COALESCE(m.symbol, a.mint_address) AS token_symbol, a.raw_balance, a.decimals, a.is_frozen, a.program "
    "FROM accounts a JOIN wallets w ON a.wallet_id = w.id LEFT JOIN mints m ON a.mint_address = m.address "
    "WHERE a.wallet_id = ?1 ORDER BY LOWER(token_symbol);";

// Exits at once, so the temporary directory that main removes at its end is left behind.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_accounts: %s\n", what.c_str());
  std::exit(1);
}

// Reads the "VmRSS:" line of /proc/<pid>/status, which the kernel gives in kB, and divides by
// 1024. For example, "VmRSS:   51200 kB" gives 50.0 MB, because strtod skips the spaces and stops
// at " kB".
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  // Reached when the file has no such line, for example when the process has already exited.
  die("no VmRSS");
}

// An answer that is absent, or that has no "ok" member, ends the benchmark with the text err_of
// makes from it.
json::Json ok_of(const std::optional<json::Json>& answer, const char* what) {
  if (!answer || !answer->contains("ok")) die(std::string(what) + ": " + testing::err_of(answer));
  return (*answer)["ok"];
}

// Base58-looking 44-character addresses, distinct per n.
std::string address(const char* tag, int n) {
  // The tag and the number are padded with letters. Each letter depends on the current length and
  // on n: "Mint3" has length 5, so the next letter is 'A' + (35 + 3) % 26 = 'M'. The digits before
  // the padding keep two numbers apart.
  std::string s = std::string(tag) + std::to_string(n);
  while (s.size() < 44) s += static_cast<char>('A' + (s.size() * 7 + static_cast<std::size_t>(n)) % 26);
  return s;
}

// The accounts rows need the wallet that the setup driver created, because the listing joins
// accounts to wallets on wallet_id. Any failed insert ends the benchmark.
void fill(const std::string& path, const std::string& wallet_id) {
  auto conn = sqlite::Connection::open(path, util::SecretString(kKey));
  if (!conn) die(conn.error().text);
  auto& c = **conn;
  // All 10,050 inserts run inside one transaction, so they commit once.
  auto done = c.transaction([&]() -> std::expected<int, sqlite::Error> {
    for (int m = 0; m < kMints; ++m)
      if (auto r = c.execute("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, 6)",
                             {"mint-" + std::to_string(m), "TK" + std::to_string(m), address("Mint", m)});
          !r)
        return std::unexpected(r.error());
    // Prepared once and executed for all 10,000 rows.
    auto insert = c.prepare(
        "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals, is_frozen) "
        "VALUES (?1, ?2, ?3, ?4, 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA', ?5, ?6, ?7)");
    if (!insert) return std::unexpected(insert.error());
    for (int i = 0; i < kAccounts; ++i) {
      // Every other account holds a registered mint; the rest fall back to the mint address.
      const std::string mint = i % 2 ? address("Mint", i % kMints) : address("Free", i);
      // The balance is computed in long long because 9999 * 1000003 is about 1e10, which does not
      // fit in an int. Decimals run from 0 to 9, and accounts 0, 7, 14 and so on are frozen.
      if (auto r = insert->execute({"acct-" + std::to_string(i), wallet_id, address("Ata", i), mint,
                                    static_cast<long long>(i) * 1000003, i % 10, i % 7 == 0});
          !r)
        return std::unexpected(r.error());
    }
    // The lambda's value is never read; only success or failure matters.
    return 0;
  });
  if (!done) die(done.error().text);
}

// The listing through the C interface: every column of every row into a string or number.
std::size_t c_listing(sqlite3* db, const std::string& wallet_id) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, kListing, -1, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  // SQLITE_TRANSIENT makes the engine copy the text, so wallet_id need not outlive the bind.
  sqlite3_bind_text(st, 1, wallet_id.c_str(), -1, SQLITE_TRANSIENT);
  std::size_t rows = 0, sum = 0;
  auto text = [&](int i) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Columns 0 to 3 and 7 (the program) are read as text. Columns 4 to 6 (balance, decimals,
    // frozen) are read as integers on the next line.
    const std::string values[] = {text(0), text(1), text(2), text(3), text(7)};
    for (const auto& v : values) sum += v.size();
    sum += static_cast<std::size_t>(sqlite3_column_int64(st, 4) + sqlite3_column_int64(st, 5) +
                                    sqlite3_column_int64(st, 6));
    ++rows;
  }
  sqlite3_finalize(st);
  return sum > 0 ? rows : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing, smaller or non-numeric argument gives 20 runs, because atoi returns 0 for
  // non-numbers.
  const int runs = argc > 1 ? std::max(20, std::atoi(argv[1])) : 20;
  // The process id in the directory name gives each run its own database.
  const auto dir = std::filesystem::temp_directory_path() / ("halvek-bench-accounts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto db_path = (dir / "vault.db").string();
  testing::write_store(dir, db_path);

  std::string wallet_id;
  {
    // This driver is finished at the end of its block, before fill opens the database file itself.
    testing::DriverProcess setup(dir);
    // Creates the encrypted database with kKey. The unseal that follows opens it for the box and
    // wallet calls.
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

  // A second driver is started after fill, so the 10,000 rows already exist when it unseals.
  testing::DriverProcess driver(dir);
  ok_of(driver.call(testing::request("unseal_database_with_encryption_key", {{"encryptionKey", kKey}})), "unseal");
  // The memory baseline is taken after the unseal, before any list.
  const double idle_mb = resident_mb(driver.pid());
  // The request is serialized once, outside the timed part.
  const std::string list = json::dump(testing::request("get_accounts", {{"walletId", wallet_id}}));

  sqlite3* db = nullptr;
  // Opened read-only, with the same cipher and key as the wrapper, so the engine can decrypt the
  // file.
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("c open");
  sqlite3mc_config(db, "cipher", sqlite3mc_cipher_index("aes256cbc"));
  sqlite3_key_v2(db, "main", kKey, static_cast<int>(std::strlen(kKey)));

  // In turns, one list and one statement, so that a change of the machine's load falls on both.
  std::vector<double> ours, c_ms;
  std::size_t answer_bytes = 0;
  std::string last;
  for (int r = 0; r < runs; ++r) {
    std::optional<std::string> line;
    // Each list is timed from sending the request line to reading the whole answer line.
    ours.push_back(wall_ms([&] {
      driver.send(list);
      line = driver.line();
    }));
    // Anything that does not begin with {"ok":[ ends the benchmark, and only its first 200
    // characters are printed.
    if (!line || line->rfind("{\"ok\":[", 0) != 0) die("get_accounts: " + line.value_or("(no answer)").substr(0, 200));
    answer_bytes = line->size();
    // Only the last answer is kept. It is parsed after the loop, so parsing stays outside the
    // timings.
    last = std::move(*line);
    c_ms.push_back(wall_ms([&] {
      if (c_listing(db, wallet_id) != kAccounts) die("c listing");
    }));
  }
  sqlite3_close_v2(db);
  // Only the last answer's length is checked; every earlier one was only checked for its prefix.
  if (auto parsed = json::parse(last); !parsed || (*parsed)["ok"].size() != kAccounts) die("not every account listed");
  const double after_mb = resident_mb(driver.pid());
  driver.finish();
  std::vector<double> ratios;
  // Each ratio divides one list by the statement that ran right after it, in the same turn.
  for (int r = 0; r < runs; ++r)
    ratios.push_back(ours[static_cast<std::size_t>(r)] / c_ms[static_cast<std::size_t>(r)]);

  std::printf("get_accounts of %d accounts through halvek-invoke   %8.2f ms   (%zu bytes; target <= 40 ms: %s)\n",
              kAccounts, median(ours), answer_bytes, median(ours) <= 40 ? "met" : "MISSED");
  std::printf("  baseline: the listing statement, C API          %8.2f ms   ratio %.2fx (target <= 2.5x: %s)\n",
              median(c_ms), median(ours) / median(c_ms), median(ours) / median(c_ms) <= 2.5 ? "met" : "MISSED");
  std::printf("  ratio of each turn, min / median / max           %.2f / %.2f / %.2fx\n", min_of(ratios),
              median(ratios), max_of(ratios));
  std::printf("resident memory after %d lists                   %8.1f MB   (target <= 60 MB: %s)\n", runs, after_mb,
              after_mb <= 60 ? "met" : "MISSED");
  std::printf("  baseline: the driver unsealed, before any list  %8.1f MB   ratio %.2fx\n", idle_mb,
              after_mb / idle_mb);

  // The error_code overload reports a failed removal without throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
