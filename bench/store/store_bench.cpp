// Statements over large tables, in keyed databases on disk as an unseal leaves them (medians):
//
//  history  list_transactions' first page (the 200 newest rows) of 100,000 history rows, against
//           the same page of a table of 200 rows (the same rows read, nothing else). Target <= 2x.
//           Shown for comparison: the page of a table of 10 rows, and the large table without
//           the time index, as before an unseal adds it.
//  import   mint_import_json of 20,000 new rows into an empty register, against the SQLite C API
//           running the import's three statements per row in one transaction. Target <= 5 s.
//           One commit per row (500 rows, scaled to 20,000) is shown for comparison.
//
//   halvek_bench_store [runs]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../timing.hpp"
#include "domains/mint/db.hpp"
#include "domains/mint/manager.hpp"
#include "domains/transaction/db.hpp"
#include "platform/util/text.hpp"
#include "schema/schema.hpp"
#include "support/recording_app.hpp"

using namespace halvek;

namespace {

using halvek::bench::median;
using halvek::bench::wall_ms;

// The page size asked of list_transactions; it is also the row count of the baseline table, so
// that the baseline reads exactly the rows the big table's first page returns.
constexpr int kPage = 200;
constexpr int kBigHistory = 100'000;
constexpr int kSmallHistory = 10;
// With kAutocommitRows, the autocommit time is scaled by 20,000 / 500 = 40 when it is printed, to
// stand beside the one-transaction import.
constexpr int kImportRows = 20'000;
constexpr int kAutocommitRows = 500;

// Every failed setup step or check stops the whole run with status 1, so no time is ever printed
// for a database in an unexpected state.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_store: %s\n", what.c_str());
  std::exit(1);
}

// Applies only the full schema; the lookup indexes come later in main, so the big table can first
// be timed without the time index.
std::shared_ptr<sqlite::Connection> open_db(const std::filesystem::path& path) {
  auto conn = sqlite::Connection::open(path.string(), util::SecretString("bench-key"));
  if (!conn) die(conn.error().text);
  if (auto r = schema::full_schema(**conn); !r) die(r.error().text);
  return *conn;
}

// Discards the count that execute returns on success; only the error matters here.
void must(std::expected<std::uint64_t, sqlite::Error> r) {
  if (!r) die(r.error().text);
}

// `rows` history rows as the transfers write them, timestamps spread over a year, some equal.
void fill_history(sqlite::Connection& conn, int rows) {
  // All rows go in under one transaction, so filling 100,000 rows costs a single commit.
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) die(tx.error().text);
  for (int i = 0; i < rows; ++i) {
    // The multiply and modulo scatter the tx_id text, so rows are not inserted in the order of
    // their ids.
    const std::string sig = "sig" + std::to_string(i * 7919 % 1000003);
    // Fifty senders repeat in turn, and the same value fills watched_address and from_address
    // (?2).
    const std::string from = "sender" + std::to_string(i % 50);
    // Timestamp: a base plus (i * 104729) mod 31,536,000 (the seconds of 365 days), rounded down
    // to even by / 2 * 2, so two offsets a second apart land on the same value. For example, i = 1
    // gives an offset of 104,729, which becomes 104,728.
    must(conn.execute(
        "INSERT INTO transactions (tx_id, watched_address, mint, symbol, network, direction, status, amount, "
        "network_fee, provider_fee, native_fee_symbol, token_decimals, from_address, to_address, timestamp, "
        "internal, raw_data, note, cluster) VALUES (?1, ?2, 'SOL', 'SOL', 'solana', 'out', 'success', ?3, 0, 5000, "
        "'SOL', 9, ?2, 'recipient', ?4, 0, NULL, 'note', 'devnet')",
        {sig, from, 1000 + i, 1'700'000'000 + (i * 104729LL) % 31'536'000 / 2 * 2}));
  }
  // A failed commit leaves the table short of `rows`, so it stops the run.
  if (!tx->commit()) die("commit");
}

// Times `runs` calls after one unmeasured call and returns their median; median takes v[size / 2],
// so with an even count it takes the upper middle value.
double page_ms(const std::shared_ptr<sqlite::Connection>& conn, int runs) {
  transaction::TransactionDb db(conn);
  std::vector<double> times;
  for (int r = 0; r <= runs; ++r) {
    std::size_t got = 0;
    const double ms = wall_ms([&] {
      auto page = db.list_transactions(kPage, 0);
      if (!page) die(page.error());
      got = page->size();
    });
    // A page must hold 10 rows (the 10-row table) or 200 (every other table); anything else means
    // the query read the wrong rows, so its time would mean nothing.
    if (got != static_cast<std::size_t>(std::min(kPage, kSmallHistory)) && got != static_cast<std::size_t>(kPage))
      die("page size");
    if (r > 0) times.push_back(ms);  // the first run warms the page cache
  }
  return median(times);
}

// Symbols are "SYM<salt>_<i>" and decimals cycle 0..18. The salt is the run number, so each run
// imports different text; a repeated symbol or address would stop the C API run ("symbol taken" /
// "address taken") or main's count check.
mint::MintsImportJson import_payload(int rows, int salt) {
  mint::MintsImportJson payload{1, "devnet", {}};
  for (int i = 0; i < rows; ++i)
    payload.mints.push_back({"SYM" + std::to_string(salt) + "_" + std::to_string(i),
                             "Addr" + std::to_string(salt) + "x" + std::to_string(i * 2654435761u % 4294967291u),
                             static_cast<std::uint8_t>(i % 19)});
  return payload;
}

// The measured import and the C API baseline each get a fresh register opened this way, so both
// start from an empty mints table with the same config row.
std::shared_ptr<sqlite::Connection> register_db(const std::filesystem::path& path) {
  auto conn = open_db(path);
  must(conn->execute("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')"));
  return conn;
}

// The import's statements per row through the C API, in one transaction.
void c_api_import(sqlite3* db, const mint::MintsImportJson& payload) {
  // A failed prepare stops the run with SQLite's own message.
  auto prepare = [db](const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return s;
  };
  // The three statements are prepared once and rewound with sqlite3_reset for every row; only
  // binding and stepping are repeated.
  sqlite3_stmt* symbol = prepare("SELECT 1 FROM mints WHERE symbol = ?1 LIMIT 1;");
  sqlite3_stmt* address = prepare("SELECT 1 FROM mints WHERE address = ?1 LIMIT 1;");
  sqlite3_stmt* insert = prepare("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, ?4);");
  // Every row runs inside this one transaction and is committed once at the end, which is the
  // condition the import is compared against.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (const auto& row : payload.mints) {
    // SQLITE_STATIC means SQLite does not copy the text, so the strings must stay alive until the
    // step; the payload is held by reference for the whole call.
    sqlite3_bind_text(symbol, 1, row.symbol.c_str(), -1, SQLITE_STATIC);
    // Any row returned means the symbol is already registered; with an empty register and distinct
    // symbols this does not happen.
    if (sqlite3_step(symbol) == SQLITE_ROW) die("symbol taken");
    sqlite3_reset(symbol);
    sqlite3_bind_text(address, 1, row.address.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(address) == SQLITE_ROW) die("address taken");
    sqlite3_reset(address);
    const std::string id = util::new_uuid_v4();
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, row.symbol.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, row.address.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 4, row.decimals);
    if (sqlite3_step(insert) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  // Finalized only after the commit, since all three were in use until then.
  for (auto* s : {symbol, address, insert}) sqlite3_finalize(s);
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument it uses 5 runs; a non-numeric or zero argument becomes 0 through atoi and is
  // raised to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::TempDir dir;

  auto small = open_db(dir.path() / "small.db");
  fill_history(*small, kSmallHistory);
  auto one_page = open_db(dir.path() / "page.db");
  fill_history(*one_page, kPage);
  auto big = open_db(dir.path() / "big.db");
  fill_history(*big, kBigHistory);
  // Measured before ensure_lookup_indexes runs, and capped at 3 runs because every query without
  // the index has to scan all 100,000 rows.
  const double big_without = page_ms(big, std::min(runs, 3));
  for (auto* conn : {small.get(), one_page.get(), big.get()})
    if (auto r = schema::ensure_lookup_indexes(*conn); !r) die(r.error().text);
  const double small_ms = page_ms(small, runs);
  const double page_only_ms = page_ms(one_page, runs);
  const double big_ms = page_ms(big, runs);
  std::printf("history: list_transactions, %d newest of %d rows %9.2f ms\n", kPage, kBigHistory, big_ms);
  std::printf("  baseline: the same page of a table of %d rows    %9.2f ms   ratio %.2fx (target <= 2x)\n", kPage,
              page_only_ms, big_ms / page_only_ms);
  std::printf("  for comparison: a table of %d rows (all %d listed) %9.2f ms   ratio %.2fx\n", kSmallHistory,
              kSmallHistory, small_ms, big_ms / small_ms);
  std::printf("  for comparison: %d rows without the time index %9.2f ms\n", kBigHistory, big_without);

  // Each run builds a new payload (salt r) and two new databases, so no import ever meets rows
  // left by an earlier one.
  std::vector<double> ours, base;
  for (int r = 0; r < runs; ++r) {
    const auto payload = import_payload(kImportRows, r);
    auto conn = register_db(dir.path() / ("import" + std::to_string(r) + ".db"));
    mint::MintsImportResult result;
    ours.push_back(wall_ms([&] {
      auto done = mint::MintManager::import_mints_json(*conn, payload);
      if (!done) die(done.error().text());
      result = std::move(*done);
    }));
    // Rows the import skips would make its time look better, so a short count stops the run.
    if (result.inserted != static_cast<std::uint32_t>(kImportRows)) die("a row was skipped");
    auto c_conn = register_db(dir.path() / ("c_import" + std::to_string(r) + ".db"));
    // The baseline goes through the raw handle of a separate connection opened the same way, with
    // the same key and schema.
    base.push_back(wall_ms([&] { c_api_import(c_conn->handle(), payload); }));
  }
  const auto few = import_payload(kAutocommitRows, 99);
  auto few_conn = register_db(dir.path() / "autocommit.db");
  // No transaction is open here, so under SQLite's autocommit each INSERT commits on its own.
  const double per_row = wall_ms([&] {
    for (const auto& row : few.mints) {
      must(few_conn->execute("SELECT 1 FROM mints WHERE symbol = ?1 LIMIT 1;", {row.symbol}));
      must(few_conn->execute("SELECT 1 FROM mints WHERE address = ?1 LIMIT 1;", {row.address}));
      must(few_conn->execute("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, ?4);",
                             {util::new_uuid_v4(), row.symbol, row.address, static_cast<int>(row.decimals)}));
    }
  });
  const double import_ms = median(ours);
  std::printf("\nimport: mint_import_json of %d rows             %9.1f ms   (target <= 5000 ms: %s)\n", kImportRows,
              import_ms, import_ms <= 5000 ? "met" : "missed");
  std::printf("  baseline: the statements via the C API, one transaction %9.1f ms   ratio %.2fx\n", median(base),
              import_ms / median(base));
  // Scaled to the full import: for example, 2,000 ms for 500 rows × 20,000 / 500 / 1000 = 80 s.
  std::printf("  for comparison: one commit per row, %d rows %9.1f ms (%.1f s per %d)\n", kAutocommitRows, per_row,
              per_row * kImportRows / kAutocommitRows / 1000, kImportRows);
  return 0;
}
