// Commits on a real disk: the rollback journal (journal_mode DELETE, synchronous EXTRA, as a
// Connection opens the file) against the same with synchronous FULL (the folder not synced after
// the journal's deletion, as before) and the write-ahead log with synchronous FULL, in keyed
// databases of the full schema, the modes taking turns round by round (medians per commit, the
// fastest and slowest beside them for the rollback journal):
//
//  single   one row written in autocommit (a setting saved, a box renamed).
//  batch    one commit of 10 rows, as a sync writes one owner's token accounts.
//
// Also shown: the write-ahead log with synchronous NORMAL (no sync at a commit: not durable), the
// checkpoint that would bring the file back to one (wal_checkpoint(TRUNCATE), then journal_mode
// DELETE), and whether a row's text can be read in the -wal file.
//
//   halvek_bench_journal [rounds] [directory]     directory: default /var/tmp (not a tmpfs)
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../timing.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "schema/schema.hpp"

using namespace halvek;

namespace {

using halvek::bench::median;
using halvek::bench::wall_ms;

constexpr int kSingles = 40;  // per round and mode
constexpr int kBatches = 20;  // per round and mode
constexpr int kBatchRows = 10;
constexpr long kTmpfsMagic = 0x01021994;
constexpr const char* kMarker = "clear-text-marker-5e1f";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_journal: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T must(std::expected<T, sqlite::Error> r) {
  if (!r) die(r.error().text);
  return std::move(*r);
}

void must(std::expected<void, sqlite::Error> r) {
  if (!r) die(r.error().text);
}

struct Mode {
  const char* name;
  const char* setup;  // run once after opening
  std::shared_ptr<sqlite::Connection> conn;
  std::vector<double> single_ms, batch_ms;
};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void single_writes(Mode& m, int round) {
  for (int i = 0; i < kSingles; ++i)
    m.single_ms.push_back(wall_ms([&] {
      must(
          m.conn->execute("INSERT INTO config (key, value) VALUES (?1, ?2) "
                          "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                          {"key-" + std::to_string(i % 8), "value " + std::to_string(round * kSingles + i)}));
    }));
}

void batch_writes(Mode& m, int round) {
  for (int b = 0; b < kBatches; ++b)
    m.batch_ms.push_back(wall_ms([&] {
      auto tx = must(sqlite::Transaction::begin(*m.conn));
      const std::string wallet = "wallet-" + std::to_string(b);
      for (int r = 0; r < kBatchRows; ++r) {
        const std::string id = wallet + "-" + std::to_string(r);
        must(
            m.conn->execute("INSERT INTO tokens (id, mint, owner, address, token_symbol, decimals) "
                            "VALUES (?1, ?2, ?3, ?4, 'TOK', ?5) "
                            "ON CONFLICT (id) DO UPDATE SET decimals = excluded.decimals",
                            {id, "Mint" + std::to_string(r) + "yyyyyyyyyyyyyyyyyyyyyy", wallet,
                             "Ata" + id + "xxxxxxxxxxxxxxxxxxxxxxxx", (round + r) % 10}));
      }
      must(tx.commit());
    }));
}

bool exists(const std::string& p) { return std::filesystem::exists(p); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path base = argc > 2 ? argv[2] : "/var/tmp";
  struct statfs fs {};
  if (::statfs(base.c_str(), &fs) != 0) die("cannot stat " + base.string());
  if (static_cast<long>(fs.f_type) == kTmpfsMagic) std::fprintf(stderr, "bench_journal: %s is a tmpfs\n", base.c_str());
  const auto dir = base / ("halvek-journal-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  Mode modes[] = {
      {"rollback journal, synchronous FULL (before)", "PRAGMA synchronous = FULL;", nullptr, {}, {}},
      {"rollback journal, synchronous EXTRA (now)", "", nullptr, {}, {}},
      {"write-ahead log, synchronous FULL", "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", nullptr, {}, {}},
      {"write-ahead log, synchronous NORMAL",
       "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;",
       nullptr,
       {},
       {}},
  };
  int n = 0;
  for (auto& m : modes) {
    m.conn = must(sqlite::Connection::open((dir / ("mode" + std::to_string(n++) + ".db")).string(),
                                           util::SecretString("bench-key")));
    if (auto r = schema::full_schema(*m.conn); !r) die(r.error().text);
    if (*m.setup != '\0') must(m.conn->execute_batch(m.setup));
  }
  for (int round = 0; round < rounds; ++round)
    for (auto& m : modes) {
      single_writes(m, round);
      batch_writes(m, round);
    }

  // The log's frames go through the page cipher: a row's text must not be readable in it.
  const std::string wal_db = (dir / "mode2.db").string();
  must(modes[2].conn->execute("INSERT INTO config (key, value) VALUES ('marker', ?1)", {kMarker}));
  const std::string wal_bytes = read_all(wal_db + "-wal");
  const bool wal_clear = wal_bytes.find(kMarker) != std::string::npos;
  const double checkpoint_ms = wall_ms(
      [&] { must(modes[2].conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;")); });
  const bool one_file = !exists(wal_db + "-wal") && !exists(wal_db + "-shm");
  for (auto& m : modes) m.conn.reset();

  const double base_single = median(modes[0].single_ms), base_batch = median(modes[0].batch_ms);
  std::printf("commits on %s (%s); %d rounds of %d single writes and %d commits of %d rows per mode\n", base.c_str(),
              static_cast<long>(fs.f_type) == kTmpfsMagic ? "tmpfs" : "not tmpfs", rounds, kSingles, kBatches,
              kBatchRows);
  std::printf("%-44s %12s %12s\n", "", "single", "batch of 10");
  for (const auto& m : modes) {
    const double single = median(m.single_ms), batch = median(m.batch_ms);
    std::printf("%-44s %9.3f ms %9.3f ms   ratio to FULL: %.2fx, %.2fx\n", m.name, single, batch, single / base_single,
                batch / base_batch);
  }
  for (int i = 0; i < 2; ++i) {
    auto range = [](const std::vector<double>& v) {
      return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    const auto [s_min, s_max] = range(modes[i].single_ms);
    const auto [b_min, b_max] = range(modes[i].batch_ms);
    std::printf("  %-42s min..max single %.3f..%.3f ms, batch %.3f..%.3f ms\n", modes[i].name, s_min, s_max, b_min,
                b_max);
  }
  std::printf("write-ahead log back to one file (checkpoint TRUNCATE, journal_mode DELETE): %.3f ms, %s\n",
              checkpoint_ms, one_file ? "-wal and -shm gone" : "-wal or -shm LEFT");
  std::printf("a row's text in the -wal file (%zu bytes): %s\n", wal_bytes.size(), wal_clear ? "FOUND" : "none");

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
