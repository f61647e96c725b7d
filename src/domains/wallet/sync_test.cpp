/*
 * Tests drive the SOL balance sync against a fake JSON-RPC endpoint and a temporary database, both
 * through the registered command and through the free functions. They check the rows written to
 * wallet_balances, the exact warning lines on standard error and their order, and which RPC
 * methods were called with which keys. Parallelism is checked by holding replies until several
 * requests are in flight, batching by counting getMultipleAccounts calls and their key lists, and
 * the fallback rule by feeding refusal and non-refusal errors. The last test swaps the endpoint
 * for a client that fails every request.
 */
#include "domains/wallet/sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "domains/wallet/api.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/failing_rpc.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"

namespace halvek::wallet {
namespace {

using testing::BalanceTable;
using testing::FakeRpc;
using testing::insert_wallet_row;
using testing::query_int;

// kAddrA and kAddrB are base58 Solana addresses; kEvm is a hex address that fails Solana parsing,
// so a wallet holding it only ever warns.
constexpr const char* kAddrA = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
constexpr const char* kAddrB = "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb";
constexpr const char* kEvm = "0x9858effd232b4033e47d90003d41ec34ecaeda94";

// One wallet_balances row as read back; has_time records only whether updated_at is set, since its
// value follows the clock, and the defaulted == lets whole vectors be compared.
struct BalanceRow {
  std::string id, wallet_id, asset;
  std::int64_t raw_balance, decimals;
  bool has_time;
  friend bool operator==(const BalanceRow&, const BalanceRow&) = default;
};

// Rows come back sorted by raw_balance, so tests with distinct balances compare in a fixed order.
// The seventh column checks, row by row, that raw_balance_text stays NULL, a column the sync's
// upsert never names.
std::vector<BalanceRow> balance_rows(sqlite::Connection& conn) {
  auto rows = conn.query(
      "SELECT id, wallet_id, asset, raw_balance, decimals, updated_at IS NOT NULL, raw_balance_text IS NULL "
      "FROM wallet_balances ORDER BY raw_balance;");
  std::vector<BalanceRow> out;
  while (auto row = rows->next()) {
    // A row that fails to read ends the list.
    if (!*row) break;
    const auto& r = **row;
    EXPECT_EQ(*r.get_int64(6), 1) << "raw_balance_text is never written";
    out.push_back(
        {*r.get_text(0), *r.get_text(1), *r.get_text(2), *r.get_int64(3), *r.get_int64(4), *r.get_int64(5) == 1});
  }
  return out;
}

class BalanceSync : public ::testing::Test {
 protected:
  // Points the session at the temporary database and the fake endpoint, so commands invoked by
  // name use both; each test's wallets are inserted under the box row made here.
  void SetUp() override {
    db.use_in_session();
    session::set_rpc_url(rpc.url());
    box_id = testing::insert_box_row(*db.conn(), "box");
  }

  testing::TempDb db;
  FakeRpc rpc;
  // Declared after rpc because members are built in declaration order, and the table is handed the
  // fake endpoint.
  BalanceTable balances{rpc};
  std::string box_id;
};

TEST_F(BalanceSync, SolanaWalletGetsItsRowAndEvmWalletOneWarning) {
  auto& conn = *db.conn();
  const std::string sol = insert_wallet_row(conn, box_id, "sol", kAddrA);
  const std::string evm = insert_wallet_row(conn, box_id, "evm", kEvm, "evm_secp256k1");
  // Only kAddrA has a balance; the EVM wallet fails at parsing, before any request.
  balances.set(kAddrA, 1234);

  ::testing::internal::CaptureStderr();
  auto result = testing::invoke("wallet_sync_all_sol_balances", Json::object());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_EQ(*result.answer, Json(nullptr));
  // A failed wallet is a warning line, not a failed command: the answer is still null.
  EXPECT_EQ(err, "warning: sync_wallet_sol_balance_to_db(" + evm + ") failed: Internal error: Invalid public key\n");
  EXPECT_EQ(balance_rows(conn), (std::vector<BalanceRow>{{sol + ":SOL", sol, "SOL", 1234, 9, true}}));
  // The EVM key never reaches the endpoint.
  EXPECT_EQ(BalanceTable::asked(rpc), std::vector<std::string>{kAddrA});
}

TEST_F(BalanceSync, SecondRunUpdatesTheOneRowPerWallet) {
  auto& conn = *db.conn();
  const std::string a = insert_wallet_row(conn, box_id, "a", kAddrA);
  // Blanks around a stored key are trimmed before parsing.
  const std::string b = insert_wallet_row(conn, box_id, "b", std::string(" \t") + kAddrB + " \n");
  balances.set(kAddrA, 5);
  ASSERT_TRUE(sync_all_wallet_sol_balances_to_db(command_env(), db.conn()));
  // Stamps every row with time 1, so a refresh by the second run shows as no row left at 1.
  ASSERT_TRUE(conn.execute("UPDATE wallet_balances SET updated_at = 1;"));
  // A balance of zero overwrites the earlier 5 rather than being skipped, and the upsert keeps one
  // row per wallet.
  balances.set(kAddrA, 0);
  balances.set(kAddrB, 77);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_all_wallet_sol_balances_to_db(command_env(), db.conn()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(balance_rows(conn),
            (std::vector<BalanceRow>{{a + ":SOL", a, "SOL", 0, 9, true}, {b + ":SOL", b, "SOL", 77, 9, true}}));
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_balances WHERE updated_at = 1;"), 0);
}

TEST_F(BalanceSync, UnreachableEndpointWarnsForEveryWalletAndAnswersNull) {
  auto& conn = *db.conn();
  const std::string a = insert_wallet_row(conn, box_id, "a", kAddrA);
  const std::string b = insert_wallet_row(conn, box_id, "b", kAddrB);
  // Every request now fails to connect, so each of the two wallets gets exactly one warning and
  // nothing is written.
  session::set_rpc_url(testing::unreachable_url());

  ::testing::internal::CaptureStderr();
  auto result = testing::invoke("wallet_sync_all_sol_balances", Json::object());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_EQ(*result.answer, Json(nullptr));
  for (const std::string& id : {a, b}) {
    // The text after "RPC error: " comes from the client and is not pinned.
    const std::string head = "warning: sync_wallet_sol_balance_to_db(" + id + ") failed: Internal error: RPC error: ";
    EXPECT_NE(err.find(head), std::string::npos) << err;
  }
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  EXPECT_TRUE(balance_rows(conn).empty());
}

TEST_F(BalanceSync, RpcErrorKeepsTheLastGoodRow) {
  auto& conn = *db.conn();
  const std::string a = insert_wallet_row(conn, box_id, "a", kAddrA);
  balances.set(kAddrA, 10);
  ASSERT_TRUE(sync_all_wallet_sol_balances_to_db(command_env(), db.conn()));
  // Queues this reply for the next getMultipleAccounts call; -32005 is not a refusal, so no
  // per-key fallback runs and the stored 10 survives although the table now holds 20.
  rpc.push("getMultipleAccounts", testing::RpcReply::error(-32005, "Node is unhealthy"));
  balances.set(kAddrA, 20);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_all_wallet_sol_balances_to_db(command_env(), db.conn()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // rfind at position 0 matches only at the start, making this a prefix test.
  EXPECT_EQ(err.rfind("warning: sync_wallet_sol_balance_to_db(" + a + ") failed: Internal error: RPC error: ", 0), 0u)
      << err;
  EXPECT_EQ(balance_rows(conn), (std::vector<BalanceRow>{{a + ":SOL", a, "SOL", 10, 9, true}}));
}

// Many wallets at once on a node without getMultipleAccounts, so that each wallet is read alone:
// each failing wallet gets its own warning, in the order in which the wallets are listed, and
// every other wallet its row.
TEST_F(BalanceSync, ManyWalletsInParallelKeepEachWalletsOutcome) {
  auto& conn = *db.conn();
  // Every getMultipleAccounts is answered "Method not found", so each wallet of the call is read
  // with its own getBalance, up to kWalletsInFlight at once.
  rpc.on("getMultipleAccounts",
         [](const Json&) -> testing::RpcReply { return testing::RpcReply::error(-32601, "Method not found"); });
  struct Wallet {
    std::string id, key;
    int fate;  // 0 synced, 1 RPC error, 2 not an address
  };
  std::vector<Wallet> wallets;
  for (int i = 0; i < 40; ++i) {
    // i % 7 == 3 takes precedence, so i = 38, which also has 38 % 11 == 5, is an RPC failure; the
    // non-addresses are i = 5, 16 and 27.
    const int fate = i % 7 == 3 ? 1 : i % 11 == 5 ? 2 : 0;
    // A non-address key keeps the hex text's "0x" start and gets a suffix from 10 + i, so each one
    // is distinct.
    const std::string key = fate == 2 ? std::string(kEvm).substr(0, 40) + std::to_string(10 + i)
                                      : solana::Keypair::generate().pubkey().to_base58();
    wallets.push_back({insert_wallet_row(conn, box_id, "w" + std::to_string(i), key), key, fate});
  }
  // Answers wait until several requests are in flight together (or a generous bound passes).
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0, most = 0;
  bool gave_up = false;
  // Each getBalance counts itself in flight and waits until four have been seen together; the
  // first timeout sets gave_up, which releases every later call at once, so a serial sync fails
  // the EXPECT_GE below instead of hanging.
  rpc.on("getBalance", [&](const Json& params) -> testing::RpcReply {
    std::unique_lock lock(mutex);
    most = std::max(most, ++in_flight);
    changed.notify_all();
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return most >= 4 || gave_up; })) gave_up = true;
    --in_flight;
    const std::string key = params[0].get<std::string>();
    for (std::size_t i = 0; i < wallets.size(); ++i)
      if (wallets[i].key == key && wallets[i].fate == 1) return testing::RpcReply::error(-32005, "Node is unhealthy");
    // Balances depend on key length, so several wallets can share one raw_balance.
    return FakeRpc::with_context(1000 + key.size());
  });

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_all_wallet_sol_balances_to_db(command_env(), db.conn()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(most, 4);

  // The warnings follow the wallets as the engine lists them.
  std::vector<Wallet> listed;
  // Warnings must follow the database's listing order, which is re-read here rather than assumed
  // to be insertion order.
  auto ids = conn.query("SELECT id FROM wallets;");
  while (auto row = *ids->next())
    listed.push_back(
        *std::find_if(wallets.begin(), wallets.end(), [&](const Wallet& w) { return w.id == *row->get_text(0); }));
  ASSERT_EQ(listed.size(), wallets.size());
  std::string expected;
  std::vector<BalanceRow> rows;
  for (const auto& w : listed) {
    const std::string head = "warning: sync_wallet_sol_balance_to_db(" + w.id + ") failed: Internal error: ";
    if (w.fate == 2) expected += head + "Invalid public key\n";
    if (w.fate == 1) expected += head + "RPC error: ";  // then the client's text
    if (w.fate == 0)
      rows.push_back({w.id + ":SOL", w.id, "SOL", static_cast<std::int64_t>(1000 + w.key.size()), 9, true});
  }
  std::string heads;  // each line cut after "RPC error: "
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = err.find('\n', at);
    std::string line = err.substr(at, end - at + 1);
    // "RPC error: " is 11 characters, so each line is cut right after it; lines without it stay
    // whole.
    if (auto cut = line.find("RPC error: "); cut != std::string::npos) line.resize(cut + 11);
    heads += line;
    at = end + 1;
  }
  EXPECT_EQ(heads, expected) << err;
  auto stored = balance_rows(conn);
  // Both sides are sorted by id because rows sharing a raw_balance have no fixed order from
  // balance_rows.
  std::sort(stored.begin(), stored.end(), [](const BalanceRow& a, const BalanceRow& b) { return a.id < b.id; });
  std::sort(rows.begin(), rows.end(), [](const BalanceRow& a, const BalanceRow& b) { return a.id < b.id; });
  EXPECT_EQ(stored, rows);
}

// The wallet ids in the order the sync lists them.
std::vector<std::string> listed_ids(sqlite::Connection& conn) {
  std::vector<std::string> out;
  auto ids = conn.query("SELECT id FROM wallets;");
  while (auto row = *ids->next()) out.push_back(*row->get_text(0));
  return out;
}

// More wallets than one call takes: calls of at most 100 keys in the listing's order; a failing
// call warns for its own wallets only, and a key without an account gets 0.
TEST_F(BalanceSync, ManyWalletsAHundredACallAndAFailingCallWarnsForItsWalletsOnly) {
  auto& conn = *db.conn();
  std::map<std::string, std::string> key_of;
  std::map<std::string, std::int64_t> lamports_of;
  for (int i = 0; i < 250; ++i) {
    const std::string key = solana::Keypair::generate().pubkey().to_base58();
    const std::string id = insert_wallet_row(conn, box_id, "w" + std::to_string(i), key);
    key_of[id] = key;
    // Every fifth wallet, from i = 0, gets no balance in the table and is expected to be stored as
    // 0.
    lamports_of[id] = i % 5 == 0 ? 0 : 100 + i;  // no account: 0
    if (i % 5 != 0) balances.set(key, 100 + i);
  }
  const auto ids = listed_ids(conn);
  // The call that carries the 150th listed wallet fails.
  const std::string marked = key_of.at(ids[150]);
  // The default handler is kept so that every call without the marked key is served normally.
  const auto serve = rpc.handler("getMultipleAccounts");
  rpc.on("getMultipleAccounts", [&](const Json& params) -> testing::RpcReply {
    for (const auto& key : params[0])
      if (key.get<std::string>() == marked) return testing::RpcReply::error(-32005, "Node is unhealthy");
    return serve(params);
  });

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_all_wallet_sol_balances_to_db(command_env(), db.conn()));
  const std::string err = ::testing::internal::GetCapturedStderr();

  const auto calls = rpc.calls("getMultipleAccounts");
  // 250 keys at 100 a call make three calls.
  ASSERT_EQ(calls.size(), 3u);
  std::vector<std::string> asked;
  for (const auto& call : calls) {
    EXPECT_LE(call.params[0].size(), 100u);
    // Each call asks for base64 data sliced to zero bytes at finalized commitment, so only the
    // account's lamports matter.
    EXPECT_EQ(
        call.params[1],
        (Json{{"encoding", "base64"}, {"dataSlice", {{"offset", 0}, {"length", 0}}}, {"commitment", "finalized"}}));
    for (const auto& key : call.params[0]) asked.push_back(key.get<std::string>());
  }
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked.size(), 250u);
  // All 250 keys are asked exactly once, and the failure is not a refusal, so no getBalance
  // follows.
  EXPECT_EQ(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_EQ(rpc.count("getBalance"), 0u);

  std::string want;
  for (std::size_t i = 100; i < 200; ++i)
    want += "warning: sync_wallet_sol_balance_to_db(" + ids[i] +
            ") failed: Internal error: RPC error: RPC response error -32005: Node is unhealthy\n";
  EXPECT_EQ(err, want);
  // 250 wallets less the 100 of the failed call leave 150 rows.
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_balances;"), 150);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i >= 100 && i < 200) continue;
    auto rows = conn.query("SELECT raw_balance FROM wallet_balances WHERE wallet_id = ?1;", {ids[i]});
    auto row = *rows->next();
    ASSERT_TRUE(row) << i;
    EXPECT_EQ(*row->get_int64(0), lamports_of.at(ids[i])) << i;
  }
}

// A node that turns getMultipleAccounts down reads each wallet with getBalance instead; a node
// that fails it otherwise does not (the wallets of the call warn).
TEST_F(BalanceSync, RefusedCallFallsBackToOneReadPerWallet) {
  auto& conn = *db.conn();
  const std::string a = insert_wallet_row(conn, box_id, "a", kAddrA);
  const std::string b = insert_wallet_row(conn, box_id, "b", kAddrB);
  balances.set(kAddrA, 3);
  balances.set(kAddrB, 4);
  struct Case {
    const char* name;
    testing::RpcReply reply;
    bool falls_back;
  };
  // -32601, -32602 and HTTP 413 count as turning the call down and fall back; HTTP 503 and -32005
  // are failures, so both wallets warn and no row is written.
  const std::vector<Case> cases = {
      {"method not found", testing::RpcReply::error(-32601, "Method not found"), true},
      {"too many keys", testing::RpcReply::error(-32602, "Too many inputs provided; max 100"), true},
      {"body too large", testing::RpcReply::http(413), true},
      {"server error", testing::RpcReply::http(503), false},
      {"node behind", testing::RpcReply::error(-32005, "Node is behind"), false},
  };
  for (const auto& c : cases) {
    // Each case starts with no rows and no recorded calls, so the counts belong to that case
    // alone.
    ASSERT_TRUE(conn.execute("DELETE FROM wallet_balances;"));
    rpc.clear_calls();
    rpc.push("getMultipleAccounts", c.reply);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(sync_all_wallet_sol_balances_to_db(command_env(), db.conn())) << c.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rpc.count("getBalance"), c.falls_back ? 2u : 0u) << c.name;
    EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM wallet_balances;"), c.falls_back ? 2 : 0) << c.name;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.falls_back ? 0 : 2) << c.name << err;
  }
}

TEST_F(BalanceSync, OneWalletErrors) {
  // An unknown id fails at the key lookup, before any request.
  EXPECT_EQ(sync_wallet_sol_balance_to_db(command_env(), db.conn(), "nobody").error().text(),
            "Wallet not found: nobody");
  ASSERT_TRUE(db.conn()->execute("DROP TABLE wallet_balances;"));
  const std::string a = insert_wallet_row(*db.conn(), box_id, "a", kAddrA);
  // With the table dropped, the read gets through and the upsert fails, its SQLite text passed up
  // unchanged.
  EXPECT_EQ(sync_wallet_sol_balance_to_db(command_env(), db.conn(), a).error().text(),
            "SQLite failure: `no such table: wallet_balances`");
}

TEST_F(BalanceSync, NoWalletsAnswersNullAndAsksNothing) {
  auto result = testing::invoke("wallet_sync_all_sol_balances", Json::object());
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_EQ(*result.answer, Json(nullptr));
  // No wallets means zero calls, so nothing reaches the endpoint.
  EXPECT_EQ(rpc.count("getBalance"), 0u);
}

TEST_F(BalanceSync, SealedDatabaseAnswersTheSessionText) {
  // Logging out seals the database, and the command answers with the session's text instead of
  // running.
  session::logout();
  auto result = testing::invoke("wallet_sync_all_sol_balances", Json::object());
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "This App hasn't been unsealed yet. ??????");
}

// No session and no endpoint: the client handed in fails every read in the process.
TEST(BalanceSyncFaults, FailingClientKeepsEveryRowAndWarnsPerWalletInListingOrder) {
  // No fixture runs here, so no session or rpc URL is set; the Env given to the sync is the only
  // source of clients.
  testing::TempDb db;
  auto& conn = *db.conn();
  const std::string box = testing::insert_box_row(conn, "box");
  const std::string a = insert_wallet_row(conn, box, "a", kAddrA);
  const std::string evm = insert_wallet_row(conn, box, "evm", kEvm, "evm_secp256k1");
  const std::string b = insert_wallet_row(conn, box, "b", kAddrB);
  // A prior row for a, stamped at time 1, must survive the failed run untouched.
  ASSERT_TRUE(
      conn.execute("INSERT INTO wallet_balances (id, wallet_id, asset, raw_balance, decimals, updated_at) "
                   "VALUES (?1, ?2, 'SOL', 5, 9, 1);",
                   {a + ":SOL", a}));
  // Every request through this client fails with "connection refused".
  const testing::FailingRpc failing("connection refused");
  const Env env{.rpc_client = [&] { return failing.client(); }};

  ::testing::internal::CaptureStderr();
  auto result = sync_all_wallet_sol_balances_to_db(env, db.conn());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().text();
  // The listing's order is the ids' (the primary key's).
  const std::string refused = "Internal error: RPC error: connection refused";
  std::map<std::string, std::string> causes{{a, refused}, {evm, "Internal error: Invalid public key"}, {b, refused}};
  std::string want;
  for (const auto& [id, cause] : causes)
    want += "warning: sync_wallet_sol_balance_to_db(" + id + ") failed: " + cause + "\n";
  EXPECT_EQ(err, want);
  // One request shows the failure caused no per-key fallback.
  EXPECT_EQ(failing.requests(), 1u);  // both addresses in one call
  EXPECT_EQ(balance_rows(conn), (std::vector<BalanceRow>{{a + ":SOL", a, "SOL", 5, 9, true}}));
  EXPECT_EQ(query_int(conn, "SELECT updated_at FROM wallet_balances;"), 1);

  // The single-wallet path returns the read's error instead of warning.
  auto one = sync_wallet_sol_balance_to_db(env, db.conn(), b);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text(), "Internal error: RPC error: connection refused");
}

}  // namespace
}  // namespace halvek::wallet
