/*
 * Checks the seed import against a fake RPC peer and a temporary database. It covers the command's
 * answers and stored rows, the progress records, which addresses were asked and how often, the
 * retry and budget rules, the id order and the all-or-nothing persist. Scan-level cases call
 * scan_wallets_from_seed with a ScanEnv whose clock, sleep, balance function or in-flight count is
 * replaced; command-level cases go through testing::invoke. Where requests may run several at
 * once, request lists are compared sorted.
 */
#include "domains/box/seed_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "../bench/delay_proxy.hpp"
#include "domains/box/api.hpp"
#include "domains/box/db.hpp"
#include "domains/crypto/derivation.hpp"
#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"

namespace halvek::box {
namespace {

using namespace std::chrono_literals;
using testing::BalanceTable;
using testing::FakeRpc;
using testing::kPhraseA;
using testing::query_int;
using testing::RecordingApp;
using testing::solana_address;

Json progress(std::uint32_t current, std::uint32_t max, std::uint64_t found) {
  return Json(SeedImportProgress{current, max, found});
}

// found[k] is the wallet count expected with index first + k, so it must hold last - first + 1
// entries.
std::vector<Json> progress_run(std::uint32_t first, std::uint32_t last, std::uint32_t max,
                               const std::vector<std::uint64_t>& found) {
  std::vector<Json> out;
  for (std::uint32_t i = first; i <= last; ++i) out.push_back(progress(i, max, found[i - first]));
  return out;
}

// The addresses kPhraseA derives at indexes first to last, both included.
std::vector<std::string> addresses(std::uint32_t first, std::uint32_t last) {
  std::vector<std::string> out;
  for (std::uint32_t i = first; i <= last; ++i) out.push_back(solana_address(kPhraseA, i));
  return out;
}

// Requests in flight at once reach the peer in any order: what was asked, how often.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The scan asking one index at a time, as a fake that keeps a clock or an order needs.
ScanEnv one_at_a_time(ScanEnv env) {
  // With one request in flight, index i is asked only on pass i, after that pass's budget test, so
  // a fake clock or request order follows the index order exactly.
  env.in_flight = 1;
  return env;
}

SeedRecoverRequest request_for(std::string phrase, std::optional<std::uint32_t> max = std::nullopt,
                               std::optional<std::uint32_t> gap = std::nullopt) {
  SeedRecoverRequest r;
  r.title = "Recovered box";
  r.description = "from a phrase";
  r.seed_phrase = util::SecretString(std::move(phrase));
  r.max_accounts = max;
  r.gap_limit = gap;
  return r;
}

// A fake endpoint in the session and a fresh database, for the scan and the command alike.
class SeedImport : public ::testing::Test {
 protected:
  // Every test starts with an unsealed session on a fresh database, pointed at this fixture's fake
  // peer. Cases that need another peer set the URL again.
  void SetUp() override {
    db.use_in_session();
    session::set_rpc_url(rpc.url());
  }

  testing::TempDb db;
  FakeRpc rpc;
  BalanceTable balances{rpc};
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

// Only index 0 is funded with gap 5, so indexes 1 to 5 are the empties and the pass at 6 sends its
// record and stops; index 6 is never asked. The padded phrase, passphrase and addr_index check
// that input is trimmed or ignored.
TEST_F(SeedImport, OnlyIndexZeroFundedRecoversOneWallet) {
  balances.set(solana_address(kPhraseA, 0), 5);
  const Json payload = {{"title", "Mine"},
                        {"description", "found again"},
                        {"seedPhrase", std::string(" \n\t") + kPhraseA + "  \n"},
                        {"passphrase", "never used"},
                        {"addr_index", 7}};
  auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_TRUE(result.answer) << result.answer.error();
  const std::string box_id = (*result.answer)["box_id"];
  EXPECT_EQ((*result.answer)["wallet_count"], 1);
  EXPECT_EQ(json::dump(*result.answer), R"({"box_id":")" + box_id + R"(","wallet_count":1})");

  EXPECT_EQ(app->payloads(kSeedImportProgress), progress_run(0, 6, 60, {0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(sorted(BalanceTable::asked(rpc)), sorted(addresses(0, 5)));

  auto& conn = *db.conn();
  auto rows = conn.query(
      "SELECT b.title, b.description, bv.seed_phrase, w.id, w.public_key, w.title, w.description, w.key_scheme, "
      "v.id, v.derivation_path, v.secret_key FROM boxes b JOIN wallet_box_vault bv ON bv.box_id = b.id "
      "JOIN wallets w ON w.box_id = b.id JOIN wallet_vault v ON v.wallet_id = w.id WHERE b.id = ?1;",
      {box_id});
  ASSERT_TRUE(rows);
  auto row = rows->next();
  ASSERT_TRUE(row && *row);
  auto text = [&](int c) { return *(*row)->get_text(c); };
  EXPECT_EQ(text(0), "Mine");
  EXPECT_EQ(text(1), "found again");
  // Stored trimmed, not as sent.
  EXPECT_EQ(text(2), kPhraseA);
  EXPECT_EQ(text(4), "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk");
  EXPECT_EQ(text(5), "Recovered 1");
  EXPECT_EQ(text(6), "");
  EXPECT_EQ(text(7), "solana_ed25519");
  // The vault row has an id of its own, distinct from the wallet's.
  EXPECT_NE(text(8), text(3));
  EXPECT_EQ(text(9), "m/44'/501'/0'/0'");
  EXPECT_EQ(text(10), crypto::derive_hd_wallet(kPhraseA, 0)->secret_key.reveal());
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallets;"), 1);
}

// Funded index 3 resets the empties counted at 1 and 2, so the gap closes only after indexes 4 to
// 8. The pass at 9 stops, which gives ten records and asks 0 to 8.
TEST_F(SeedImport, TitlesCountFoundWalletsNotIndices) {
  balances.set(solana_address(kPhraseA, 0), 1);
  balances.set(solana_address(kPhraseA, 3), 2);
  const Json payload = {{"title", "Two"}, {"description", ""}, {"seedPhrase", kPhraseA}};
  auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_EQ((*result.answer)["wallet_count"], 2);

  EXPECT_EQ(app->payloads(kSeedImportProgress), progress_run(0, 9, 60, {0, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(sorted(BalanceTable::asked(rpc)), sorted(addresses(0, 8)));

  auto rows = db.conn()->query(
      "SELECT w.title, w.public_key, v.derivation_path FROM wallets w JOIN wallet_vault v ON v.wallet_id = w.id "
      "ORDER BY w.title;");
  ASSERT_TRUE(rows);
  std::vector<std::vector<std::string>> got;
  while (auto row = rows->next()) {
    if (!*row) break;
    got.push_back({*(*row)->get_text(0), *(*row)->get_text(1), *(*row)->get_text(2)});
  }
  // Titles count stored wallets in order, while the paths keep the real derivation index.
  const std::vector<std::vector<std::string>> want = {
      {"Recovered 1", solana_address(kPhraseA, 0), "m/44'/501'/0'/0'"},
      {"Recovered 2", solana_address(kPhraseA, 3), "m/44'/501'/3'/0'"},
  };
  EXPECT_EQ(got, want);
}

TEST_F(SeedImport, ScanLimitsAndRefusals) {
  struct Case {
    const char* name;
    std::string phrase;
    std::optional<std::uint32_t> max, gap;
    std::vector<std::uint32_t> funded;
    std::vector<Json> events;
    std::vector<std::string> asked;
    std::string error;  // empty: success
    std::size_t found = 0;
  };
  // max 0 sends no record and asks nothing; gap 0 sends the first record and stops before any
  // request. With max 3 the loop breaks after index 2, so there is no record for 3. Funded index 5
  // is never asked, even with 10 in flight, because reached stops at the gap. Blank and empty
  // phrases fail before the first record.
  const std::string blank = " \n\t ";
  // clang-format off
  const Case cases[] = {
      {"max 0", kPhraseA, 0, std::nullopt, {0}, {}, {}, "no wallets found"},
      {"gap 0", kPhraseA, std::nullopt, 0, {0}, {progress(0, 60, 0)}, {}, "no wallets found"},
      {"max 3 all funded", kPhraseA, 3, std::nullopt, {0, 1, 2}, progress_run(0, 2, 3, {0, 1, 2}), addresses(0, 2),
       "", 3},
      {"funded after five empties", kPhraseA, std::nullopt, std::nullopt, {5}, progress_run(0, 5, 60, {0, 0, 0, 0, 0, 0}),
       addresses(0, 4), "no wallets found"},
      {"gap 1 stops at the first empty", kPhraseA, std::nullopt, 1, {0, 2}, progress_run(0, 2, 60, {0, 1, 1}),
       addresses(0, 1), "", 1},
      {"blank phrase", blank, std::nullopt, std::nullopt, {}, {}, {}, "seed phrase must not be empty"},
      {"empty phrase", "", std::nullopt, std::nullopt, {}, {}, {}, "seed phrase must not be empty"},
  };
  // clang-format on
  // Asked one at a time or several at once, the scan asks the same and finds the same.
  for (const std::uint32_t in_flight : {1u, kScanInFlight})
    for (const auto& c : cases) {
      // A fresh peer and recorder per run, so requests and records from one case or in-flight
      // setting do not reach the next.
      FakeRpc peer;
      BalanceTable table(peer);
      session::set_rpc_url(peer.url());
      for (auto i : c.funded) table.set(solana_address(kPhraseA, i), 1);
      RecordingApp events;
      ScanEnv env = command_env();
      env.in_flight = in_flight;
      auto found = scan_wallets_from_seed(request_for(c.phrase, c.max, c.gap), &events, env);
      const std::string name = std::string(c.name) + ", " + std::to_string(in_flight) + " at once";
      EXPECT_EQ(events.payloads(kSeedImportProgress), c.events) << name;
      // One at a time, requests arrive in index order. Several at once, they arrive in any order,
      // so only the sorted lists are compared.
      if (in_flight == 1)
        EXPECT_EQ(BalanceTable::asked(peer), c.asked) << name;
      else
        EXPECT_EQ(sorted(BalanceTable::asked(peer)), sorted(c.asked)) << name;
      if (c.error.empty()) {
        ASSERT_TRUE(found) << name << ": " << found.error();
        EXPECT_EQ(found->size(), c.found) << name;
      } else {
        ASSERT_FALSE(found) << name;
        EXPECT_EQ(found.error(), c.error) << name;
      }
    }
}

// Ids in the order they are taken: "id-1", "id-2", …
std::atomic<int> g_ids_taken{0};
// Atomic because new_id is called on the scan's pool thread and then on the persisting thread.
std::string counted_id() { return "id-" + std::to_string(++g_ids_taken); }

TEST_F(SeedImport, EveryStoredIdComesFromTheImportsEnvironment) {
  balances.set(solana_address(kPhraseA, 0), 5);
  balances.set(solana_address(kPhraseA, 1), 7);
  // Reset so the first id this test takes is id-1.
  g_ids_taken = 0;
  ScanEnv env = command_env();
  env.new_id = counted_id;
  auto result = import_from_seed(db.conn(), app, request_for(kPhraseA), env);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->wallet_count, 2u);
  auto& conn = *db.conn();
  // The scan names the two wallets, then the box, its vault and each wallet's vault row.
  const std::vector<std::pair<const char*, std::string>> stored = {
      {"SELECT id FROM wallets ORDER BY id;", "id-1,id-2"},
      {"SELECT id FROM boxes;", "id-3"},
      {"SELECT id FROM wallet_box_vault;", "id-4"},
      {"SELECT id FROM wallet_vault ORDER BY id;", "id-5,id-6"},
  };
  for (const auto& [sql, want] : stored) {
    auto rows = conn.query(sql, {});
    ASSERT_TRUE(rows) << sql;
    std::string got;
    while (auto row = rows->next()) {
      if (!*row) break;
      got += (got.empty() ? "" : ",") + *(*row)->get_text(0);
    }
    EXPECT_EQ(got, want) << sql;
  }
  EXPECT_EQ(result->box_id, "id-3");
}

// Twelve abandons read as words but fail the checksum. The first pass sends its record before the
// key chain is built, so there is exactly one record and no request.
TEST_F(SeedImport, WrongPhraseFailsAfterTheFirstEvent) {
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += i == 0 ? "abandon" : " abandon";
  auto found = scan_wallets_from_seed(request_for(twelve), app.get(), command_env());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().rfind("invalid mnemonic: ", 0), 0u) << found.error();
  EXPECT_EQ(app->payloads(kSeedImportProgress), std::vector<Json>{progress(0, 60, 0)});
  EXPECT_EQ(rpc.count("getBalance"), 0u);
}

// The queued error answers only the first getBalance, so index 0 is asked twice with one 120 ms
// pause between, then indexes 1 to 5 once each.
TEST_F(SeedImport, OneFailedBalanceRequestIsRetriedAfterAPause) {
  balances.set(solana_address(kPhraseA, 0), 9);
  rpc.push("getBalance", testing::RpcReply::error(-32005, "Node is unhealthy"));
  std::vector<std::chrono::milliseconds> pauses;
  ScanEnv env = one_at_a_time(command_env());
  env.sleep = [&](std::chrono::milliseconds d) { pauses.push_back(d); };
  auto found = scan_wallets_from_seed(request_for(kPhraseA), app.get(), env);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->size(), 1u);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{120ms});
  std::vector<std::string> want = addresses(0, 5);
  want.insert(want.begin(), want.front());
  EXPECT_EQ(BalanceTable::asked(rpc), want);
}

TEST_F(SeedImport, TwoFailedBalanceRequestsStoreNothing) {
  // Index 0 is funded; every request for index 1 fails, so the wallet found first is dropped too.
  const std::string funded = solana_address(kPhraseA, 0), failing = solana_address(kPhraseA, 1);
  rpc.on("getBalance", [=](const Json& params) -> testing::RpcReply {
    const std::string address = params.at(0).get<std::string>();
    if (address == failing) return testing::RpcReply::http(500, "down");
    return FakeRpc::with_context(address == funded ? 9 : 0);
  });
  std::vector<std::chrono::milliseconds> pauses;
  ScanEnv env = one_at_a_time(command_env());
  env.sleep = [&](std::chrono::milliseconds d) { pauses.push_back(d); };
  // Through import_from_seed, so the failure's kind and the absent rows can both be checked.
  auto result = import_from_seed(db.conn(), app, request_for(kPhraseA), env);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "rpc get_balance failed");
  EXPECT_EQ(result.error().kind(), WalletBoxError::Kind::Cipher);
  // One pause between index 1's two tries, and one more before the scan answers.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{120ms, 120ms}));
  EXPECT_EQ(BalanceTable::asked(rpc), (std::vector<std::string>{funded, failing, failing}));
  EXPECT_EQ(app->payloads(kSeedImportProgress), progress_run(0, 1, 60, {0, 1}));
  auto& conn = *db.conn();
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM boxes;"), 0);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_box_vault;"), 0);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallets;"), 0);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_vault;"), 0);
}

// At i = 1 the clock stands at exactly 12 s and passes. At i = 2 it reads 12.001 s, so the third
// record is sent and then the budget fails. The sleep fails the test because no request errs.
TEST_F(SeedImport, BudgetOfTwelveSecondsIsTestedAtTheStartOfEachIndex) {
  const auto start = std::chrono::steady_clock::time_point{} + 1000s;
  auto clock = start;
  std::vector<std::uint32_t> asked;
  ScanEnv env = one_at_a_time(command_env());
  env.now = [&] { return clock; };
  env.sleep = [](std::chrono::milliseconds) { FAIL() << "no pause expected"; };
  // Index 0's request ends exactly at 12.000 s, which still passes; index 1's ends at 12.001 s.
  env.get_balance = [&](const solana::Pubkey& key) -> std::expected<std::uint64_t, std::string> {
    const auto index = static_cast<std::uint32_t>(asked.size());
    EXPECT_EQ(key.to_base58(), solana_address(kPhraseA, index));
    asked.push_back(index);
    clock = start + (index == 0 ? 12000ms : 12001ms);
    return 1;
  };
  auto found = scan_wallets_from_seed(request_for(kPhraseA), app.get(), env);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "seed scan exceeded global budget");
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(app->payloads(kSeedImportProgress), progress_run(0, 2, 60, {0, 1, 2}));
}

TEST_F(SeedImport, ScanThatEndsByMaxOrGapAfterTheBudgetStillSucceeds) {
  auto clock = std::chrono::steady_clock::time_point{};
  ScanEnv env = one_at_a_time(command_env());
  env.now = [&] { return clock; };
  // Slow requests carry the scan past 12 s; the budget is tested only at the start of an index.
  env.get_balance = [&](const solana::Pubkey& key) -> std::expected<std::uint64_t, std::string> {
    // Each request adds 7 s, so the second one ends at 14 s. With max 2 the loop ends by i == max;
    // with gap 1 it ends by the gap test on the pass at 2. Both come before any budget test sees
    // 14 s.
    clock += 7s;
    return key.to_base58() == solana_address(kPhraseA, 0) ? 1 : 0;
  };
  struct Case {
    const char* name;
    std::optional<std::uint32_t> max, gap;
  };
  const Case cases[] = {{"max 2", 2, std::nullopt}, {"gap 1", std::nullopt, 1}};
  for (const auto& c : cases) {
    // Each case starts its clock at zero.
    clock = {};
    auto found = scan_wallets_from_seed(request_for(kPhraseA, c.max, c.gap), app.get(), env);
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(found->size(), 1u) << c.name;
    EXPECT_EQ(clock, std::chrono::steady_clock::time_point{} + 14s) << c.name;
  }
}

// Requests in flight at once, each failing the first time or every time for one index: the
// retry and the failure are that index's, in index order, as when asked one at a time.
TEST_F(SeedImport, SeveralAtOnceRetryAndFailAsOneAtATime) {
  struct Case {
    const char* name;
    std::uint32_t failing;
    int failures;  // of the failing index's requests, the first ones
    std::vector<std::uint32_t> asked;
    std::vector<std::uint64_t> events_found;
    std::string error;  // empty: success
    std::size_t found = 0;
  };
  // Indexes 0 to 3 funded.
  const Case cases[] = {
      {"index 2 fails once", 2, 1, {0, 1, 2, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 4, 4, 4, 4, 4}, "", 4},
      // Index 1 fails twice: the wallet at index 0 is dropped; 2 to 5 were asked meanwhile.
      {"index 1 fails twice", 1, 2, {0, 1, 1, 2, 3, 4, 5}, {0, 1}, "rpc get_balance failed"},
  };
  // In the second case, pass 0 asks 0 to 4 (reached min(5, 10, 60) = 5) and pass 1 asks 5 (reached
  // 6) before take(1) fails. Those are asked even though the scan gives up at index 1.
  for (const auto& c : cases) {
    FakeRpc peer;
    session::set_rpc_url(peer.url());
    std::mutex mutex;
    int failed = 0;
    std::vector<std::chrono::milliseconds> pauses;
    peer.on("getBalance", [&](const Json& params) -> testing::RpcReply {
      const std::string address = params.at(0).get<std::string>();
      // The handler serves concurrent requests, so the failure count is guarded.
      std::lock_guard lock(mutex);
      if (address == solana_address(kPhraseA, c.failing) && failed < c.failures) {
        ++failed;
        return testing::RpcReply::http(500, "down");
      }
      for (std::uint32_t i = 0; i < 4; ++i)
        if (address == solana_address(kPhraseA, i)) return FakeRpc::with_context(1);
      return FakeRpc::with_context(0);
    });
    ScanEnv env = command_env();
    // sleep is called from pool threads, hence the same mutex.
    env.sleep = [&](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      pauses.push_back(d);
    };
    RecordingApp events;
    auto found = scan_wallets_from_seed(request_for(kPhraseA), &events, env);
    std::vector<std::string> want;
    for (auto i : c.asked) want.push_back(solana_address(kPhraseA, i));
    EXPECT_EQ(sorted(BalanceTable::asked(peer)), sorted(want)) << c.name;
    EXPECT_EQ(events.payloads(kSeedImportProgress),
              progress_run(0, static_cast<std::uint32_t>(c.events_found.size() - 1), 60, c.events_found))
        << c.name;
    // A single failure costs the pause between tries. A double failure costs that pause and the
    // one before the scan answers.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(c.failures, 120ms)) << c.name;
    if (c.error.empty()) {
      ASSERT_TRUE(found) << c.name << ": " << found.error();
      ASSERT_EQ(found->size(), c.found) << c.name;
      for (std::size_t k = 0; k < c.found; ++k)
        EXPECT_EQ((*found)[k].public_key, solana_address(kPhraseA, static_cast<std::uint32_t>(k))) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error(), c.error) << c.name;
    }
  }
}

// The indexes the scan is bound to reach are asked at once, never more than `in_flight`: the
// first requests here wait until that many are in flight (or a bound far above any wait for them).
TEST_F(SeedImport, AsksTheIndexesItWillReachAtOnce) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> gap;
    std::uint32_t in_flight;
    std::size_t peak;
  };
  // With gap 5 and 10 in flight, the gap bounds the first batch to 5. With gap 20 and 8 in flight,
  // the in-flight count bounds it to 8.
  const Case cases[] = {{"the gap bounds", std::nullopt, kScanInFlight, 5},
                        {"in flight bounds", 20, 8, 8},
                        {"one at a time", std::nullopt, 1, 1}};
  for (const auto& c : cases) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t now_in = 0, peak = 0, calls = 0;
    // A bare ScanEnv: get_balance is set, so no client is needed, and ids use the default source.
    ScanEnv env;
    env.in_flight = c.in_flight;
    // Each request holds its thread until the peak in flight reaches the case's count. The peak
    // thus measures how many the scan asks before taking the first result; a scan asking fewer
    // stalls up to 60 s per request and fails the check.
    env.get_balance = [&](const solana::Pubkey&) -> std::expected<std::uint64_t, std::string> {
      std::unique_lock lock(mutex);
      peak = std::max(peak, ++now_in);
      ++calls;
      changed.notify_all();
      // Every index up to 29 is funded: the scan goes on to 30 and then the gap's indexes.
      const bool funded = calls <= 30;
      changed.wait_for(lock, 60s, [&] { return peak >= c.peak; });
      --now_in;
      return funded ? 1 : 0;
    };
    auto found = scan_wallets_from_seed(request_for(kPhraseA, std::nullopt, c.gap), app.get(), env);
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(peak, c.peak) << c.name;
  }
}

// Over a slow link (every request 200 ms late) a phrase with 55 funded indexes is recovered
// whole within the budget, where asking one index at a time needs 12 s for the requests alone.
TEST_F(SeedImport, ManyFundedIndexesAreRecoveredOverASlowLink) {
  constexpr std::uint32_t kFunded = 55;
  for (std::uint32_t i = 0; i < kFunded; ++i) balances.set(solana_address(kPhraseA, i), 1 + i);
  // The delay proxy forwards to the fake peer's port, parsed from the text after the URL's last
  // colon, and holds each request 200 ms.
  const int port = std::stoi(rpc.url().substr(rpc.url().rfind(':') + 1));
  bench::DelayProxy proxy(port, 200ms);
  session::set_rpc_url(proxy.url());
  const Json payload = {{"title", "Slow"}, {"description", ""}, {"seedPhrase", kPhraseA}};
  auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_EQ((*result.answer)["wallet_count"], kFunded);
  // Indexes 55 to 59 are the five empties, and after 59 the loop ends by i == max (60), so 0 to 59
  // are asked.
  EXPECT_EQ(sorted(BalanceTable::asked(rpc)), sorted(addresses(0, kFunded + 4)));
  // "Recovered " is ten characters, so substr from 11 yields the number and orders rows
  // numerically rather than as text.
  auto rows = db.conn()->query(
      "SELECT w.public_key FROM wallets w JOIN wallet_vault v ON v.wallet_id = w.id "
      "ORDER BY CAST(substr(w.title, 11) AS INTEGER);");
  ASSERT_TRUE(rows);
  std::vector<std::string> stored;
  while (auto row = rows->next()) {
    if (!*row) break;
    stored.push_back(*(*row)->get_text(0));
  }
  EXPECT_EQ(stored, addresses(0, kFunded - 1));
}

// The title clash surfaces only in the persist. The scan runs to its end (seven records, 0 to 6),
// then the box insert fails and only the existing box remains.
TEST_F(SeedImport, DuplicateTitleScansThenWritesNothing) {
  auto& conn = *db.conn();
  testing::insert_box_row(conn, "Taken");
  balances.set(solana_address(kPhraseA, 0), 5);
  const Json payload = {{"title", "Taken"}, {"description", ""}, {"seedPhrase", kPhraseA}};
  auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "SQLite failure: `UNIQUE constraint failed: boxes.title`");
  EXPECT_EQ(app->payloads(kSeedImportProgress).size(), 7u);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM boxes;"), 1);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_box_vault;"), 0);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallets;"), 0);
}

// A statement of the persist failing part-way leaves no box, phrase or wallet behind; the
// same import then succeeds.
TEST_F(SeedImport, PersistFailingPartWayLeavesNothingAndARetrySucceeds) {
  auto& conn = *db.conn();
  balances.set(solana_address(kPhraseA, 0), 5);
  balances.set(solana_address(kPhraseA, 2), 7);
  // The second wallet's vault row fails, after the box, its phrase and the first wallet.
  ASSERT_TRUE(conn.execute_batch(
      "CREATE TRIGGER fault BEFORE INSERT ON wallet_vault WHEN (SELECT COUNT(*) FROM wallet_vault) >= 1 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END;"));
  const Json payload = {{"title", "Again"}, {"description", ""}, {"seedPhrase", kPhraseA}};
  auto failed = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_FALSE(failed.answer);
  EXPECT_EQ(failed.answer.error(), "SQLite failure: `injected`");
  for (const char* table : {"boxes", "wallet_box_vault", "wallets", "wallet_vault"})
    EXPECT_EQ(query_int(conn, (std::string("SELECT COUNT(*) FROM ") + table + ";").c_str()), 0) << table;

  // With the trigger gone the same payload succeeds, so the failed run left no title or row to
  // clash with.
  ASSERT_TRUE(conn.execute_batch("DROP TRIGGER fault;"));
  auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_EQ((*result.answer)["wallet_count"], 2);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_vault;"), 2);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_box_vault;"), 1);
}

// Logged out, the command refuses before the scan: no progress record and no request.
TEST_F(SeedImport, SealedDatabaseAnswersBeforeAnyScan) {
  session::logout();
  const Json payload = {{"title", "t"}, {"description", ""}, {"seedPhrase", kPhraseA}};
  auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "This App hasn't been unsealed yet. ??????");
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(rpc.count("getBalance"), 0u);
}

TEST_F(SeedImport, MalformedPayloadsFailInTheArgumentReader) {
  const std::string prefix = "invalid args `payload` for command `import_box_from_seed_cmd`: ";
  const Json base = {{"title", "t"}, {"description", ""}, {"seedPhrase", kPhraseA}};
  struct Case {
    const char* key;
    Json value;
  };
  // Each case puts one field out of type or range: a number for a string, a value beyond 32 bits,
  // a negative, a fraction, a string for a number, or null for the phrase.
  const Case cases[] = {
      {"passphrase", 5},   {"max_accounts", 4294967296ll}, {"max_accounts", -1}, {"gap_limit", 1.5},
      {"addr_index", "0"}, {"seedPhrase", nullptr},        {"title", 3},
  };
  for (const auto& c : cases) {
    Json payload = base;
    payload[c.key] = c.value;
    auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
    ASSERT_FALSE(result.answer) << c.key;
    EXPECT_EQ(result.answer.error().rfind(prefix, 0), 0u) << result.answer.error();
    // The reader names types, never the phrase.
    EXPECT_EQ(result.answer.error().find("abandon"), std::string::npos);
  }
  Json missing = base;
  missing.erase("seedPhrase");
  auto result = testing::invoke("import_box_from_seed_cmd", Json{{"payload", missing}}, app);
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), prefix + "missing field `seedPhrase`");
  // Refused in the argument reader, so the scan never starts.
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(rpc.count("getBalance"), 0u);
}

TEST_F(SeedImport, APhraseAlreadyStoredNamesItsBoxWithoutAnyRequest) {
  auto& conn = *db.conn();
  const std::string other = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  auto store = [&](const char* id, const char* title, const std::string& phrase) {
    ASSERT_TRUE(BoxDb::insert_box(conn, id, title, "d"));
    ASSERT_TRUE(BoxDb::insert_box_vault(conn, std::string("v") + id, id, util::SecretString(phrase)));
  };
  // b1 and b2 both hold kPhraseA, and the answer is b2 because Savings sorts before Zeta. b3's
  // stored text does not read as a phrase and b4 has no phrase row, so neither can match.
  store("b1", "Zeta", kPhraseA);
  store("b2", "Savings", kPhraseA);
  store("b3", "Broken", "not a phrase at all");
  ASSERT_TRUE(BoxDb::insert_box(conn, "b4", "Empty", ""));  // a box without a phrase row
  struct Case {
    const char* name;
    std::string phrase;
    const char* box;  // null: none
  };
  // A spread-out copy of kPhraseA still matches because only the read words are compared. A wrong
  // checksum, or a query that does not read, answers null even where the same text is stored, as
  // in b3.
  const Case cases[] = {
      {"as stored", kPhraseA, "b2"},
      {"across lines and doubled blanks",
       " abandon abandon\nabandon  abandon abandon abandon\tabandon abandon abandon abandon abandon about \n", "b2"},
      {"another phrase", other, nullptr},
      {"a wrong checksum",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon", nullptr},
      {"a stored text that is no phrase", "not a phrase at all", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& c : cases) {
    auto result = testing::invoke("wallet_box_find_by_seed", Json{{"seedPhrase", c.phrase}}, app);
    ASSERT_TRUE(result.answer) << c.name << ": " << result.answer.error();
    if (c.box == nullptr) {
      EXPECT_TRUE(result.answer->is_null()) << c.name << ": " << json::dump(*result.answer);
      continue;
    }
    // The first by title of the boxes holding it; the phrase itself is never answered.
    EXPECT_EQ(json::dump(*result.answer), R"({"id":"b2","title":"Savings","description":"d"})") << c.name;
  }
  // The lookup touches only the database: no request and no event.
  EXPECT_TRUE(rpc.calls().empty());
  EXPECT_TRUE(app->events().empty());

  // After logout the lookup is refused, like the import.
  session::logout();
  auto sealed = testing::invoke("wallet_box_find_by_seed", Json{{"seedPhrase", kPhraseA}}, app);
  ASSERT_FALSE(sealed.answer);
  EXPECT_EQ(sealed.answer.error(), "This App hasn't been unsealed yet. ??????");
}

}  // namespace
}  // namespace halvek::box
