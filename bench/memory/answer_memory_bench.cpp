// Large answers through the windowless driver (build/halvek-invoke): get_accounts of one wallet
// with 100,000 token accounts and list_transactions of 100,000 history rows, from the request
// line written to the whole answer line read, and the driver's resident memory after each.
// Baselines in the same run: the same commands answering 10 rows (time), the driver's resident
// memory after those small answers (idle), and the large answer's own size. Target: resident
// memory after a large answer <= idle + 2x the answer's size.
//
//   halvek_bench_answer_memory [runs] [rows] [driver]   (3 runs, 100000 rows, the driver built
//                                                       beside it; another driver to compare)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../timing.hpp"
#include "platform/json/json.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "support/driver_process.hpp"

using namespace halvek;

namespace {

using halvek::bench::median;
using halvek::bench::wall_ms;

constexpr int kSmall = 10;
constexpr int kMints = 50;
constexpr const char* kKey = "bench answer memory key";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_answer_memory: %s\n", what.c_str());
  std::exit(1);
}

// VmRSS or VmHWM of the process, in MB.
double status_mb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
  die(std::string("no ") + field);
}

json::Json ok_of(const std::optional<json::Json>& answer, const char* what) {
  if (!answer || !answer->contains("ok")) die(std::string(what) + ": " + testing::err_of(answer));
  return (*answer)["ok"];
}

// Base58-looking 44-character addresses, distinct per n.
std::string address(const char* tag, int n) {
  std::string s = std::string(tag) + std::to_string(n);
  while (s.size() < 44) s += static_cast<char>('A' + (s.size() * 7 + static_cast<std::size_t>(n)) % 26);
  return s;
}

template <class T>
void must(const std::expected<T, sqlite::Error>& r) {
  if (!r) die(r.error().text);
}

// `accounts` token accounts for each wallet and `history` rows of transfers.
void fill(const std::string& path, const std::vector<std::pair<std::string, int>>& accounts, int history) {
  auto conn = sqlite::Connection::open(path, util::SecretString(kKey));
  if (!conn) die(conn.error().text);
  auto& c = **conn;
  auto tx = sqlite::Transaction::begin(c);
  if (!tx) die(tx.error().text);
  for (int m = 0; m < kMints; ++m)
    must(c.execute("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, 6)",
                   {"mint-" + std::to_string(m), "TK" + std::to_string(m), address("Mint", m)}));
  auto insert = c.prepare(
      "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals, is_frozen) "
      "VALUES (?1, ?2, ?3, ?4, 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA', ?5, ?6, ?7)");
  if (!insert) die(insert.error().text);
  int n = 0;
  for (const auto& [wallet_id, count] : accounts)
    for (int i = 0; i < count; ++i, ++n) {
      const std::string mint = n % 2 ? address("Mint", n % kMints) : address("Free", n);
      if (auto r = insert->execute({"acct-" + std::to_string(n), wallet_id, address("Ata", n), mint,
                                    static_cast<long long>(n) * 1000003, n % 10, n % 7 == 0});
          !r)
        die(r.error().text);
    }
  for (int i = 0; i < history; ++i)
    must(c.execute(
        "INSERT INTO transactions (tx_id, watched_address, mint, symbol, network, direction, status, amount, "
        "network_fee, provider_fee, native_fee_symbol, token_decimals, from_address, to_address, timestamp, "
        "internal, raw_data, note, cluster) VALUES (?1, ?2, 'SOL', 'SOL', 'solana', 'out', 'success', ?3, 5000, 0, "
        "'SOL', 9, ?2, ?4, ?5, 0, NULL, 'rent', 'devnet')",
        {address("Sig", i * 7919 % 1000003) + address("Sig", i), address("Sender", i % 50), 1000 + i,
         address("Recipient", i % 977), 1'700'000'000 + (i * 104729LL) % 31'536'000}));
  if (!tx->commit()) die("commit");
}

struct Measured {
  double ms = 0;          // median wall time
  std::size_t bytes = 0;  // the answer line
  double after_mb = 0;    // resident after the last run
  double peak_mb = 0;     // the process's high-water mark so far
};

Measured measure(testing::DriverProcess& driver, const json::Json& request, int runs, std::size_t want) {
  const std::string line_out = json::dump(request);
  std::vector<double> times;
  Measured m;
  for (int r = 0; r < runs; ++r) {
    std::optional<std::string> line;
    times.push_back(wall_ms([&] {
      driver.send(line_out);
      line = driver.line();
    }));
    if (!line || line->rfind("{\"ok\":[", 0) != 0)
      die(request["cmd"].get<std::string>() + ": " + line.value_or("(no answer)").substr(0, 200));
    m.bytes = line->size();
    if (r == 0) {
      auto parsed = json::parse(*line);
      if (!parsed || (*parsed)["ok"].size() != want) die(request["cmd"].get<std::string>() + ": not every row");
    }
  }
  m.ms = median(times);
  // The driver frees an answer after writing it: the next answer comes once that is done.
  ok_of(driver.call(testing::request("wallet_box_list")), "wallet_box_list");
  m.after_mb = status_mb(driver.pid(), "VmRSS:");
  m.peak_mb = status_mb(driver.pid(), "VmHWM:");
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int rows = argc > 2 ? std::max(kSmall, std::atoi(argv[2])) : 100000;
  const auto dir =
      std::filesystem::temp_directory_path() / ("halvek-bench-answer-memory-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto db_path = (dir / "vault.db").string();
  testing::write_store(dir, db_path);

  std::string big_wallet, small_wallet;
  {
    testing::DriverProcess setup(dir);
    ok_of(setup.call(
              testing::request("db_init_with_encryption_key_cmd", {{"encryptionKey", kKey}, {"cluster", "devnet"}})),
          "init");
    ok_of(setup.call(testing::request("unseal_database_with_encryption_key", {{"encryptionKey", kKey}})), "unseal");
    const auto box =
        ok_of(setup.call(testing::request("wallet_box_create", {{"title", "Main"}, {"description", ""}})), "box");
    for (auto* id : {&big_wallet, &small_wallet}) {
      const std::string title = id == &big_wallet ? "big" : "small";
      const auto wallet = ok_of(
          setup.call(testing::request("wallet_create", {{"boxId", box["id"]}, {"title", title}, {"description", ""}})),
          "wallet");
      *id = wallet["id"].get<std::string>();
    }
    setup.finish();
  }
  fill(db_path, {{big_wallet, rows}, {small_wallet, kSmall}}, rows);

  testing::DriverProcess::Options options;
  if (argc > 3) options.program = argv[3];
  testing::DriverProcess driver(dir, options);
  ok_of(driver.call(testing::request("unseal_database_with_encryption_key", {{"encryptionKey", kKey}})), "unseal");
  const auto accounts = [](const std::string& wallet) {
    return testing::request("get_accounts", {{"walletId", wallet}});
  };
  const auto history = [](int limit) { return testing::request("list_transactions", {{"limit", limit}}); };
  // The small answers warm the statements and the page cache; the memory after them is idle.
  const Measured small_accounts = measure(driver, accounts(small_wallet), std::max(runs, 5), kSmall);
  const Measured small_history = measure(driver, history(kSmall), std::max(runs, 5), kSmall);
  const double idle_mb = status_mb(driver.pid(), "VmRSS:");
  const Measured big_accounts = measure(driver, accounts(big_wallet), runs, static_cast<std::size_t>(rows));
  const Measured big_history = measure(driver, history(rows), runs, static_cast<std::size_t>(rows));
  driver.finish();

  const double mb = 1024.0 * 1024.0;
  std::printf(
      "%s, %d rows, %d runs (medians); baselines: the same command answering %d rows, the\n"
      "driver's resident memory after those (idle %.1f MB), the large answer's own size\n",
      argc > 3 ? argv[3] : "halvek-invoke", rows, runs, kSmall, idle_mb);
  const auto row = [&](const char* name, const Measured& big, const Measured& small) {
    const double answer_mb = static_cast<double>(big.bytes) / mb;
    const double over = (big.after_mb - idle_mb) / answer_mb;
    std::printf("%-18s %9.1f ms (10 rows %6.2f ms, ratio %6.1fx)  answer %6.1f MB\n", name, big.ms, small.ms,
                big.ms / small.ms, answer_mb);
    std::printf(
        "%-18s resident after %6.1f MB = idle + %5.2fx the answer (target <= 2x: %s); peak %6.1f MB = idle + "
        "%5.2fx\n",
        "", big.after_mb, over, over <= 2 ? "met" : "MISSED", big.peak_mb, (big.peak_mb - idle_mb) / answer_mb);
  };
  row("get_accounts", big_accounts, small_accounts);
  row("list_transactions", big_history, small_history);

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
