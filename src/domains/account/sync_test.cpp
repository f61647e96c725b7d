// Token-account sync and listing against the scripted peer, on a fresh keyed database.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "domains/account/api.hpp"
#include "domains/account/manager.hpp"
#include "domains/mint/instructions.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/util/text.hpp"
#include "session/session.hpp"
#include "support/failing_rpc.hpp"
#include "support/fake_rpc.hpp"
#include "support/litesvm_peer.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"
#include "support/token_fixtures.hpp"

namespace halvek::account {
namespace {

using halvek::testing::FakeRpc;
using halvek::testing::invoke;
using halvek::testing::RpcCall;
using halvek::testing::RpcReply;

const std::string kClassic = mint::kSplTokenProgramId;
const std::string kT22 = mint::kToken2022ProgramId;

// Flattens an answer into one string so success and failure compare alike; a success reads as the
// fixed marker "<success>".
std::string error_of(const Answer& a) { return a ? std::string("<success>") : a.error(); }

// Each call makes a fresh random keypair, so every owner, mint and account address here is a
// distinct, valid Base58 public key.
std::string new_key() { return solana::Keypair::generate().pubkey().to_base58(); }

// Builds the tokenAmount object of a jsonParsed token account. A null amount leaves the "amount"
// key out, while decimals and uiAmount are always set, even to null. uiAmount defaults to 1.0,
// which the network listing reports as the balance.
Json token_amount(Json amount, Json decimals, Json ui = 1.0) {
  Json t = Json::object();
  if (!amount.is_null()) t["amount"] = std::move(amount);
  t["decimals"] = std::move(decimals);
  t["uiAmount"] = std::move(ui);
  return t;
}

// Builds the parsed "info" of a token account; a null amount or state drops that key, so tests can
// feed accounts lacking tokenAmount or state. isNative is always false.
Json info(const std::string& mint, const std::string& owner, Json amount, Json state = "initialized") {
  Json i = {{"isNative", false}, {"mint", mint}, {"owner", owner}};
  if (!amount.is_null()) i["tokenAmount"] = std::move(amount);
  if (!state.is_null()) i["state"] = std::move(state);
  return i;
}

// Wraps account data as one entry of a getTokenAccountsByOwner result: the pubkey plus an account
// owned by the given program. Lamports, space and rentEpoch are fixed values the sync's outcome
// here does not depend on.
Json keyed(const std::string& pubkey, const std::string& program, Json data) {
  return {{"pubkey", pubkey},
          {"account",
           {{"lamports", 2039280},
            {"owner", program},
            {"executable", false},
            {"rentEpoch", 0},
            {"space", 165},
            {"data", std::move(data)}}}};
}

// Shapes data as jsonParsed spl-token output of type "account"; data given any other way (a base64
// pair, a bare string) is what the sync leaves unwritten in the first test.
Json parsed(Json i) {
  return {{"program", "spl-token"}, {"parsed", {{"type", "account"}, {"info", std::move(i)}}}, {"space", 165}};
}

class AccountSyncTest : public ::testing::Test {
 protected:
  // Binds the temp database to the session, points the session's RPC at the fake node and inserts
  // the one box every fixture wallet goes into.
  void SetUp() override {
    db.use_in_session();
    session::set_rpc_url(rpc.url());
    box = halvek::testing::insert_box_row(*db.conn(), "box");
    // Per owner and program, the list the node answers; an owner it does not know has none.
    rpc.on("getTokenAccountsByOwner", [this](const Json& params) -> RpcReply {
      // The handler reads lists and failing under the same mutex that set_list takes, so the node
      // never sees a list half written.
      std::lock_guard lock(mutex);
      // Keyed "owner/programId", so one owner can answer differently for the Token and Token-2022
      // programs.
      const auto key = params[0].get<std::string>() + "/" + params[1]["programId"].get<std::string>();
      // An owner in failing gets a JSON-RPC error for both programs, which the sync reports under
      // get_token_accounts_by_owner.
      if (failing.count(params[0].get<std::string>())) return RpcReply::error(-32005, "Node is unhealthy");
      auto it = lists.find(key);
      // An owner/program pair never set answers an empty array, the same as an owner with no
      // accounts.
      return FakeRpc::with_context(it == lists.end() ? Json::array() : it->second);
    });
  }
  // Replaces rather than appends the list for one owner and program, which the malformed-account
  // test relies on as it loops over its cases.
  void set_list(const std::string& owner, const std::string& program, Json list) {
    std::lock_guard lock(mutex);
    lists[owner + "/" + program] = std::move(list);
  }
  // Inserts a wallet row into the fixture's box and returns its id; tests pass "evm_secp256k1" for
  // keys that are not Base58.
  std::string wallet(const std::string& title, const std::string& key, const std::string& scheme = "solana_ed25519") {
    return halvek::testing::insert_wallet_row(*db.conn(), box, title, key, scheme);
  }
  // ata -> (mint, program, raw, decimals, frozen, origin)
  std::map<std::string, Json> rows() {
    std::map<std::string, Json> out;
    auto r = db.conn()->query(
        "SELECT ata_address, mint_address, program, raw_balance, decimals, is_frozen, origin FROM accounts");
    while (auto row = *r->next()) {
      out[*row->get_text(0)] = Json::array({*row->get_text(1), *row->get_text(2), *row->get_int64(3),
                                            *row->get_int64(4), *row->get_int64(5), *row->get_text(6)});
    }
    return out;
  }

  FakeRpc rpc;
  halvek::testing::TempDb db;
  std::string box;
  // Guards lists and failing between the tests and the node handler.
  std::mutex mutex;
  // Node answers per "owner/programId" key, written by set_list.
  std::map<std::string, Json> lists;
  // Owners whose list request the node answers with an error.
  std::set<std::string> failing;
};

// Of ten listed accounts, eight are written: a[6] (base64 data) and a[9] (a bare string) are not
// jsonParsed and are skipped without failing the sync.
TEST_F(AccountSyncTest, OneOwnerMapsEveryFieldAndWritesOnlyParsedAccounts) {
  const std::string owner = new_key();
  wallet("w", owner);
  const std::string m1 = new_key(), m2 = new_key(), m3 = new_key();
  // m1 is registered with decimals 4, so a[0]'s row takes 4 from the register instead of the 300
  // the node reports.
  ASSERT_TRUE(db.conn()->execute("INSERT INTO mints (id, symbol, address, decimals) VALUES ('r', 'ZED', ?1, 4)", {m1}));
  // A row under m2 in other letter case is another mint: m2's accounts keep their own address and decimals.
  ASSERT_TRUE(db.conn()->execute("INSERT INTO mints (id, symbol, address, decimals) VALUES ('q', 'USDC', ?1, 9)",
                                 {util::to_lower_ascii(m2)}));
  const std::string a[] = {new_key(), new_key(), new_key(), new_key(), new_key(),
                           new_key(), new_key(), new_key(), new_key(), new_key()};
  // Edge amounts as the expected rows trace them: "+5" stores 5, while an amount one past u64,
  // "-1", "12a", "" and a missing amount all store 0. State is matched without regard to case, so
  // "FROZEN" and "Frozen" set frozen, and a null state means not frozen.
  set_list(
      owner, kClassic,
      Json::array({
          keyed(a[0], kClassic, parsed(info(m1, owner, token_amount("+5", 300), "FROZEN"))),
          keyed(a[1], kClassic, parsed(info(m2, owner, token_amount("18446744073709551616", 300, nullptr), nullptr))),
          keyed(a[2], kClassic, parsed(info(m2, owner, token_amount("-1", 6)))),
          keyed(a[3], kClassic, parsed(info(m2, owner, token_amount("12a", 6), "Frozen"))),
          keyed(a[4], kClassic, parsed(info(m2, owner, token_amount("", 6)))),
          keyed(a[5], kClassic, parsed(info(m2, owner, token_amount(nullptr, -3)))),
          keyed(a[6], kClassic, Json::array({"AAAA", "base64"})),
          keyed(a[7], kClassic, parsed(info(m3, owner, token_amount("18446744073709551615", 0)))),
      }));
  set_list(owner, kT22,
           Json::array(
               {keyed(a[8], kT22, parsed(info(m3, owner, token_amount("7", 2)))), keyed(a[9], kT22, "legacy-binary")}));

  ASSERT_TRUE(AccountManager::sync_wallet_accounts_to_db(command_env(), owner));

  // a[1]'s decimals 300 come back as 44, which is 300 − 256; a[5]'s −3 comes back as 0; a[7]'s
  // 2^64 − 1 reads back as −1 through the int64 column. Every written row carries origin
  // "transfer-sync".
  const std::map<std::string, Json> expected = {
      {a[0], Json::array({m1, "classic", 5, 4, 1, "transfer-sync"})},
      {a[1], Json::array({m2, "classic", 0, 44, 0, "transfer-sync"})},
      {a[2], Json::array({m2, "classic", 0, 6, 0, "transfer-sync"})},
      {a[3], Json::array({m2, "classic", 0, 6, 1, "transfer-sync"})},
      {a[4], Json::array({m2, "classic", 0, 6, 0, "transfer-sync"})},
      {a[5], Json::array({m2, "classic", 0, 0, 0, "transfer-sync"})},
      {a[7], Json::array({m3, "classic", -1, 0, 0, "transfer-sync"})},
      {a[8], Json::array({m3, "2022", 7, 2, 0, "transfer-sync"})},
  };
  EXPECT_EQ(rows(), expected);

  // The two lists are all it asks: the register's symbols and decimals need no supply.
  EXPECT_EQ(rpc.calls().size(), 2u);
  // Both requests use jsonParsed encoding at finalized commitment, the Token program first and
  // Token-2022 second.
  const Json config = {{"encoding", "jsonParsed"}, {"commitment", "finalized"}};
  auto calls = rpc.calls("getTokenAccountsByOwner");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].params, Json::array({owner, {{"programId", kClassic}}, config}));
  EXPECT_EQ(calls[1].params, Json::array({owner, {{"programId", kT22}}, config}));

  // The network read itself: register symbol, owner and uiAmount kept; sorted by lower-cased symbol, stably.
  auto net = AccountManager::get_accounts_net(command_env(), " " + owner + "\n");
  // The owner was passed with a leading space and trailing newline, yet the call succeeds and each
  // entry reports the bare owner.
  ASSERT_TRUE(net);
  // The same eight accounts the sync wrote; the last is m1's account with the register symbol
  // "ZED" and the uiAmount default of 1.0.
  ASSERT_EQ(net->size(), 8u);
  EXPECT_EQ(net->back().token_symbol, "ZED");
  EXPECT_EQ(net->back().balance, 1.0);
  EXPECT_EQ(net->back().owner, owner);
  // m2's register row is under its lower-cased form, which does not match, so m2's accounts show
  // the mint address as symbol and, sharing one symbol, keep the node's order a[1] to a[5].
  std::vector<std::string> m2_order;
  for (const auto& t : *net)
    if (t.mint == m2) {
      m2_order.push_back(t.address);
      EXPECT_EQ(t.token_symbol, m2);
    }
  EXPECT_EQ(m2_order, (std::vector<std::string>{a[1], a[2], a[3], a[4], a[5]}));
  for (const auto& t : *net)
    if (t.address == a[1]) {
      EXPECT_EQ(t.balance, 0.0);  // uiAmount null
    }
}

// One bad account among ten fails the whole owner: none of the nine well-formed accounts is
// written.
TEST_F(AccountSyncTest, OneMalformedAccountWritesNothingForTheOwner) {
  const std::string owner = new_key();
  wallet("w", owner);
  const std::string m = new_key();
  struct Case {
    Json bad;
    std::string text;
    std::string address = {};  // the bad account's own address; empty: a fresh key
  };
  // Cases cover an address or mint that is not Base58 (letters the alphabet excludes, a leading
  // space, an extra leading digit, an invisible or direction character), a missing or non-object
  // tokenAmount, a missing or non-object info, and a missing mint. Invisible characters appear in
  // the message as <U+XXXX> escapes.
  const Case cases[] = {
      {parsed(info(m, owner, token_amount("1", 0))),
       "Internal error: token account address is not a Solana address: 0OIl", "0OIl"},
      {parsed(info(m, owner, token_amount("1", 0))),
       "Internal error: token account address is not a Solana address: " + owner + "<U+200B>", owner + "\u200b"},
      {parsed(info("So1ana", owner, token_amount("1", 0))),
       "Internal error: token account mint is not a Solana address: So1ana"},
      {parsed(info(" " + m, owner, token_amount("1", 0))),
       "Internal error: token account mint is not a Solana address:  " + m},
      {parsed(info("1" + m, owner, token_amount("1", 0))),
       "Internal error: token account mint is not a Solana address: 1" + m},
      {parsed(info("\u202E" + m, owner, token_amount("1", 0))),
       "Internal error: token account mint is not a Solana address: <U+202E>" + m},
      {parsed(info(m, owner, nullptr)), "Internal error: missing tokenAmount"},
      {parsed(info(m, owner, "12")), "Internal error: missing tokenAmount"},
      {parsed("not an object"), "Internal error: missing info in parsed token account"},
      {{{"program", "spl-token"}, {"parsed", {{"type", "account"}}}, {"space", 165}},
       "Internal error: missing info in parsed token account"},
      {parsed({{"owner", owner}, {"tokenAmount", token_amount("1", 0)}}),
       "Internal error: missing mint in token account"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's expected text.
    SCOPED_TRACE(c.text);
    Json list = Json::array();
    // Index 4 takes the bad account, under the case's own address when it gives one; every other
    // entry is a well-formed account of mint m.
    for (int i = 0; i < 10; ++i)
      list.push_back(keyed(i == 4 && !c.address.empty() ? c.address : new_key(), kClassic,
                           i == 4 ? c.bad : parsed(info(m, owner, token_amount("1", 0)))));
    set_list(owner, kClassic, list);
    auto r = AccountManager::sync_wallet_accounts_to_db(command_env(), owner);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
    // Checked on every case: the table starts empty and a failed sync writes nothing.
    EXPECT_TRUE(rows().empty());
  }
}

TEST_F(AccountSyncTest, SyncFailuresBeforeAnyWrite) {
  // The key is trimmed before validation (the message names `x0`), and an invalid owner fails
  // before any RPC call.
  auto r = AccountManager::sync_wallet_accounts_to_db(command_env(), " x0 ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Internal error: owner: invalid pubkey `x0`: Invalid Base58 string");
  EXPECT_EQ(rpc.calls().size(), 0u);

  const std::string owner = new_key();
  failing.insert(owner);
  // The node's error text after the prefix comes from the client, so only the prefix is compared.
  r = AccountManager::sync_wallet_accounts_to_db(command_env(), owner);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("Internal error: get_token_accounts_by_owner: ", 0), 0u) << r.error().text();

  // After logout the register of mints cannot be loaded, and the sync fails at that step with the
  // session's error.
  session::logout();
  r = AccountManager::sync_wallet_accounts_to_db(command_env(), new_key());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Internal error: load mints failed: This App hasn't been unsealed yet. ??????");
}

// An owner with no wallet row is still asked for both programs, but none of its accounts is
// written.
TEST_F(AccountSyncTest, AnOutsideOwnerIsReadButNotWritten) {
  const std::string outsider = new_key();
  set_list(outsider, kClassic,
           Json::array({keyed(new_key(), kClassic, parsed(info(new_key(), outsider, token_amount("1", 0))))}));
  ASSERT_TRUE(AccountManager::sync_wallet_accounts_to_db(command_env(), outsider));
  EXPECT_EQ(rpc.count("getTokenAccountsByOwner"), 2u);
  EXPECT_TRUE(rows().empty());
}

TEST_F(AccountSyncTest, ASyncReplacesOriginAndProgramButKeepsIdAndCreation) {
  const std::string owner = new_key(), ata = new_key(), m = new_key();
  wallet("w", owner);
  // Seeds the row with local-create origin, then stamps fixed times so the sync's effect on id,
  // created_at and updated_at can be told apart.
  ASSERT_TRUE(AccountManager::upsert_account_for_owner_pubkey(command_env(), owner, ata, m, kClassic, 0, 0, false,
                                                              kOriginLocalCreate));
  ASSERT_TRUE(db.conn()->execute("UPDATE accounts SET created_at = 11, updated_at = 12"));
  // The id is taken now to show the sync updates the same row instead of inserting another.
  auto before = db.conn()->query("SELECT id FROM accounts");
  const std::string id = *(*before->next())->get_text(0);

  set_list(owner, kClassic,
           Json::array({keyed(ata, kClassic, parsed(info(m, owner, token_amount("9", 3), "frozen")))}));
  ASSERT_TRUE(AccountManager::sync_wallet_accounts_to_db(command_env(), owner));
  // The sync overwrites origin, balance, decimals and the frozen flag from the node's "frozen"
  // state.
  EXPECT_EQ(rows().at(ata), Json::array({m, "classic", 9, 3, 1, "transfer-sync"}));
  auto after = db.conn()->query("SELECT id, created_at, updated_at, last_seen_slot FROM accounts");
  auto row = *after->next();
  EXPECT_EQ(*row->get_text(0), id);
  EXPECT_EQ(*row->get_int64(1), 11);
  // updated_at moves past the stamped 12 while created_at keeps 11, and last_seen_slot stays null.
  EXPECT_GT(*row->get_int64(2), 12);
  EXPECT_TRUE(row->is_null(3));
}

// sync_all_accounts goes on past failing wallets, warning once each on stderr, and still answers
// null.
TEST_F(AccountSyncTest, SyncAllWarnsPerFailingWalletAndGoesOn) {
  const std::string good = new_key(), down = new_key(), ata = new_key(), m = new_key();
  // An EVM-style key of 40 hex digits; the expected warning shows it fails Base58 parsing.
  const std::string evm = "0x" + std::string(40, 'a');
  wallet("good", good);
  wallet("evm", evm, "evm_secp256k1");
  wallet("down", down);
  failing.insert(down);
  set_list(good, kClassic, Json::array({keyed(ata, kClassic, parsed(info(m, good, token_amount("3", 1))))}));

  ::testing::internal::CaptureStderr();
  auto r = invoke("sync_all_accounts", Json::object());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ(*r.answer, Json());
  EXPECT_EQ(rows().at(ata), Json::array({m, "classic", 3, 1, 0, "transfer-sync"}));

  // Warnings follow wallet-row order: evm, inserted second, before down. The good wallet adds
  // none, so there are exactly two lines.
  const std::string evm_line = "warning: sync_wallet_accounts_to_db(wallet " + evm +
                               ") failed: Internal error: owner: invalid pubkey `" + evm + "`: Invalid Base58 string\n";
  const std::string down_prefix =
      "warning: sync_wallet_accounts_to_db(wallet " + down + ") failed: Internal error: get_token_accounts_by_owner: ";
  ASSERT_EQ(err.rfind(evm_line, 0), 0u) << err;
  EXPECT_EQ(err.substr(evm_line.size()).rfind(down_prefix, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);

  // After logout the command itself fails with the session error and prints no warning.
  session::logout();
  ::testing::internal::CaptureStderr();
  r = invoke("sync_all_accounts", Json::object());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(error_of(r.answer), "This App hasn't been unsealed yet. ??????");
}

// Many wallets at once: the register is read once for the whole sync and no supply at all,
// each failing wallet gets its own warning in the order of the wallet rows, and every other
// wallet its rows (with the register's symbol and decimals).
TEST_F(AccountSyncTest, ManyWalletsInParallelKeepEachWalletsOutcome) {
  // Three registered mints with decimals 2, so written rows take 2 though the node reports 9.
  std::vector<std::string> mints;
  for (int m = 0; m < 3; ++m) {
    mints.push_back(new_key());
    ASSERT_TRUE(db.conn()->execute("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, 2)",
                                   {"m" + std::to_string(m), "SYM" + std::to_string(m), mints.back()}));
  }
  // A supply handler is installed only to show it is never called; the register's decimals are
  // enough.
  rpc.on("getTokenSupply", [](const Json&) -> RpcReply {
    return FakeRpc::with_context({{"amount", "5"}, {"decimals", 2}, {"uiAmount", 0.05}, {"uiAmountString", "0.05"}});
  });
  struct Wallet {
    std::string key, ata;
    int fate;  // 0 synced, 1 node error, 2 not an address
  };
  std::vector<Wallet> wallets;
  for (int i = 0; i < 30; ++i) {
    // i % 6 == 1 makes wallets 1, 7, 13, 19 and 25 fail at the node; wallet 12 (i % 6 == 0, so no
    // clash) gets a key that is not Base58; the other 24 sync.
    const int fate = i % 6 == 1 ? 1 : i == 12 ? 2 : 0;
    Wallet w{fate == 2 ? "0x" + std::string(40, 'b') : new_key(), new_key(), fate};
    wallet("w" + std::to_string(i), w.key, fate == 2 ? "evm_secp256k1" : "solana_ed25519");
    if (fate == 1) failing.insert(w.key);
    // Each wallet's raw balance equals its index, and its mint cycles through the three registered
    // mints by i % 3.
    set_list(
        w.key, kClassic,
        Json::array({keyed(w.ata, kClassic, parsed(info(mints[i % 3], w.key, token_amount(std::to_string(i), 9))))}));
    wallets.push_back(std::move(w));
  }

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(AccountManager::sync_all_wallet_accounts_to_db(command_env()));
  const std::string err = ::testing::internal::GetCapturedStderr();

  std::string expected;
  std::map<std::string, Json> stored;
  // Expected warnings are built in wallet order; expected rows only for wallets that sync.
  for (std::size_t i = 0; i < wallets.size(); ++i) {
    const auto& w = wallets[i];
    const std::string head = "warning: sync_wallet_accounts_to_db(wallet " + w.key + ") failed: Internal error: ";
    if (w.fate == 2) expected += head + "owner: invalid pubkey `" + w.key + "`: Invalid Base58 string\n";
    if (w.fate == 1) expected += head + "get_token_accounts_by_owner: ";  // then the client's text
    if (w.fate == 0) stored[w.ata] = Json::array({mints[i % 3], "classic", static_cast<int>(i), 2, 0, "transfer-sync"});
  }
  std::string heads;  // each line cut after "get_token_accounts_by_owner: "
  // Each line is cut just after the node-error prefix so the client's varying text drops out;
  // other warnings are kept whole.
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = err.find('\n', at);
    std::string line = err.substr(at, end - at + 1);
    const std::string cut_after = "get_token_accounts_by_owner: ";
    if (auto cut = line.find(cut_after); cut != std::string::npos) line.resize(cut + cut_after.size());
    heads += line;
    at = end + 1;
  }
  EXPECT_EQ(heads, expected) << err;
  EXPECT_EQ(rows(), stored);
  // No supply is asked. The one wallet without a valid address is never asked, so there are 2 × 29
  // = 58 list calls.
  EXPECT_EQ(rpc.count("getTokenSupply"), 0u);
  // Both programs for every wallet with an address, asked together in a batch.
  EXPECT_EQ(rpc.count("getTokenAccountsByOwner"), 2 * (wallets.size() - 1));
}

// Returns wallet public keys in the order the query yields them; the batch test takes this as the
// order wallets are asked in.
std::vector<std::string> listed_keys(sqlite::Connection& conn) {
  std::vector<std::string> out;
  auto rows = conn.query("SELECT id, public_key FROM wallets;");
  while (auto row = *rows->next()) out.push_back(*row->get_text(1));
  return out;
}

// The wallets' reads go out in JSON-RPC batches of both programs' calls for up to 20 wallets;
// a batch whose exchange fails warns for its own wallets only.
TEST_F(AccountSyncTest, WalletsAreAskedInBatchesAndAFailedBatchWarnsForItsWalletsOnly) {
  std::map<std::string, std::string> ata_of;
  // 25 wallets, each with one Token-2022 account; their Token lists stay empty.
  for (int i = 0; i < 25; ++i) {
    const std::string key = new_key(), ata = new_key();
    wallet("w" + std::to_string(i), key);
    set_list(key, kT22, Json::array({keyed(ata, kT22, parsed(info(new_key(), key, token_amount("4", 0))))}));
    ata_of[key] = ata;
  }
  const auto keys = listed_keys(*db.conn());
  ASSERT_TRUE(AccountManager::sync_all_wallet_accounts_to_db(command_env()));
  std::map<std::string, std::vector<RpcCall>> by_request;
  // Calls of one batch share a request body, so grouping by body recovers the batches.
  for (const auto& call : rpc.calls("getTokenAccountsByOwner")) by_request[call.body].push_back(call);
  ASSERT_EQ(by_request.size(), 2u);
  std::vector<std::size_t> sizes;
  for (const auto& [body, calls] : by_request) {
    EXPECT_EQ(body.front(), '[');
    sizes.push_back(calls.size());
    // Token then Token-2022 for each wallet, the wallets in listing order.
    for (std::size_t k = 0; k < calls.size(); ++k)
      EXPECT_EQ(calls[k].params[1]["programId"], k % 2 == 0 ? kClassic : kT22);
  }
  std::sort(sizes.begin(), sizes.end());
  // 25 wallets in batches of up to 20 give two batches: 20 × 2 = 40 calls and 5 × 2 = 10.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 40}));
  EXPECT_EQ(rows().size(), 25u);

  // One exchange answered 503: the wallets of that batch warn (the first 20 or the last 5).
  ASSERT_TRUE(db.conn()->execute("DELETE FROM accounts;"));
  // The one queued 503 answers whichever batch goes out first, so either group may be the one that
  // fails.
  rpc.push("getTokenAccountsByOwner", RpcReply::http(503));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(AccountManager::sync_all_wallet_accounts_to_db(command_env()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::set<std::string> warned, written;
  for (const auto& key : keys)
    if (err.find("(wallet " + key +
                 ") failed: Internal error: get_token_accounts_by_owner: HTTP status server error "
                 "(503 Service Unavailable)\n") != std::string::npos)
      warned.insert(key);
  for (const auto& [ata, row] : rows())
    for (const auto& [key, a] : ata_of)
      if (a == ata) written.insert(key);
  // The warned wallets must be exactly one batch, each with one warning line and no row, while
  // every other wallet has its row, 25 in all.
  const std::set<std::string> first(keys.begin(), keys.begin() + 20), last(keys.begin() + 20, keys.end());
  EXPECT_TRUE(warned == first || warned == last) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), static_cast<long>(warned.size()));
  EXPECT_EQ(written.size() + warned.size(), 25u);
  for (const auto& key : warned) EXPECT_FALSE(written.contains(key));
}

// A node that turns batches down (413, or an error object in place of the list) is asked
// wallet by wallet, and every wallet is synced.
TEST_F(AccountSyncTest, RefusedBatchIsAskedWalletByWallet) {
  const std::string a = new_key(), b = new_key(), ata_a = new_key(), ata_b = new_key();
  wallet("a", a);
  wallet("b", b);
  set_list(a, kClassic, Json::array({keyed(ata_a, kClassic, parsed(info(new_key(), a, token_amount("1", 0))))}));
  set_list(b, kClassic, Json::array({keyed(ata_b, kClassic, parsed(info(new_key(), b, token_amount("2", 0))))}));
  // A 200 answer holding a single error object with a null id, in place of a list of answers,
  // counts as a refusal.
  const RpcReply no_batches =
      RpcReply::http(200, R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":null})");
  // Per refusal, the first batch attempt is refused; each wallet's two calls are then sent alone
  // (a body starting '{'), 2 wallets × 2 programs = 4 calls, with no warning.
  for (const auto& refusal : {RpcReply::http(413), no_batches}) {
    ASSERT_TRUE(db.conn()->execute("DELETE FROM accounts;"));
    rpc.clear_calls();
    rpc.push("getTokenAccountsByOwner", refusal);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(AccountManager::sync_all_wallet_accounts_to_db(command_env()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rows().size(), 2u);
    std::size_t alone = 0;
    for (const auto& call : rpc.calls("getTokenAccountsByOwner")) alone += call.body.front() == '{';
    EXPECT_EQ(alone, 4u);
  }
}

TEST_F(AccountSyncTest, ListingFiltersAndAmounts) {
  const std::string k1 = new_key(), k2 = new_key();
  const std::string w1 = wallet("w1", k1);
  const std::string other_box = halvek::testing::insert_box_row(*db.conn(), "box2");
  // Same key as w1 in another box; listing by w2 returns nothing.
  const std::string w2 = halvek::testing::insert_wallet_row(*db.conn(), other_box, "w2", k1);  // same key, other box
  const std::string registered = new_key(), other_case = new_key(), free_mint = new_key();
  // "Abc" is registered under the lower-cased form of other_case, which does not match, so ata3
  // counts as unregistered.
  ASSERT_TRUE(
      db.conn()->execute("INSERT INTO mints (id, symbol, address, decimals) VALUES "
                         "('r1', 'usdc', ?1, 6), ('r2', 'Abc', ?2, 6)",
                         {registered, util::to_lower_ascii(other_case)}));
  // 2^63, past int64: raw_balance must return it as u64, and with 0 decimals the balance is
  // 9223372036854775808.0.
  const std::uint64_t big = std::uint64_t{1} << 63;
  ASSERT_TRUE(AccountManager::upsert_account_for_owner_pubkey(command_env(), k1, "ata1", registered, "classic", 1500000,
                                                              6, true, kOriginSync));
  ASSERT_TRUE(AccountManager::upsert_account_for_owner_pubkey(command_env(), k1, "ata2", free_mint, kT22, big, 0, false,
                                                              kOriginSync));
  ASSERT_TRUE(AccountManager::upsert_account_for_owner_pubkey(command_env(), k1, "ata3", other_case, "2022", 7, 0,
                                                              false, kOriginSync));
  // ata4's owner has no wallet row, so it never shows in w1's listing.
  ASSERT_TRUE(AccountManager::upsert_account_for_owner_pubkey(command_env(), new_key(), "ata4", free_mint, "classic", 1,
                                                              0, false, kOriginSync));

  // Runs get_accounts and keeps only the addresses, in answer order.
  auto list = [&](Json args) {
    auto r = invoke("get_accounts", std::move(args));
    EXPECT_TRUE(r.answer) << r.answer.error();
    std::vector<std::string> out;
    for (const auto& a : r.answer.value_or(Json::array())) out.push_back(a["address"].get<std::string>());
    return out;
  };
  // Ordered by LOWER(token_symbol); an unregistered mint shows its address as the symbol.
  const std::map<std::string, std::string> symbol = {{"ata1", "usdc"}, {"ata2", free_mint}, {"ata3", other_case}};
  // Expected order compares symbols without regard to case, an unregistered mint's symbol being
  // its address.
  auto by_symbol = [&](std::vector<std::string> atas) {
    std::sort(atas.begin(), atas.end(), [&](const std::string& x, const std::string& y) {
      return util::to_lower_ascii(symbol.at(x)) < util::to_lower_ascii(symbol.at(y));
    });
    return atas;
  };
  const auto all = by_symbol({"ata1", "ata2", "ata3"});
  const auto unregistered = by_symbol({"ata2", "ata3"});
  EXPECT_EQ(list({{"walletId", w1}}), all);
  EXPECT_EQ(list({{"walletId", w1}, {"filter", nullptr}}), all);
  EXPECT_EQ(list({{"walletId", w1}, {"filter", "all"}}), all);
  // Only the exact lower-case "ata" and "mint" narrow the list; "ATA", "Mint", "all", null and any
  // other text, SQL-like text included, return every account.
  EXPECT_EQ(list({{"walletId", w1}, {"filter", "ATA"}}), all);
  EXPECT_EQ(list({{"walletId", w1}, {"filter", "Mint"}}), all);
  EXPECT_EQ(list({{"walletId", w1}, {"filter", "x' OR 1=1 --"}}), all);
  // "ata" keeps accounts whose mint is unregistered; "mint" keeps registered ones.
  EXPECT_EQ(list({{"walletId", w1}, {"filter", "ata"}}), unregistered);
  EXPECT_EQ(list({{"walletId", w1}, {"filter", "mint"}}), std::vector<std::string>{"ata1"});
  EXPECT_EQ(list({{"walletId", w2}}), std::vector<std::string>{});
  EXPECT_EQ(list({{"walletId", "nope"}}), std::vector<std::string>{});

  auto r = invoke("get_accounts", Json{{"walletId", w1}, {"filter", "mint"}});
  // Raw 1500000 with 6 decimals gives balance 1.5; the symbol is the register's "usdc" as stored.
  EXPECT_EQ((*r.answer)[0], (Json{{"owner", k1},
                                  {"address", "ata1"},
                                  {"mint", registered},
                                  {"token_symbol", "usdc"},
                                  {"balance", 1.5},
                                  {"raw_balance", 1500000},
                                  {"decimals", 6},
                                  {"is_frozen", true},
                                  {"program", "classic"}}));
  r = invoke("get_accounts", Json{{"walletId", w1}, {"filter", "ata"}});
  for (const auto& a : *r.answer) {
    if (a["address"] == "ata2") {
      EXPECT_EQ(a["raw_balance"].get<std::uint64_t>(), big);
      EXPECT_EQ(a["balance"].get<double>(), 9223372036854775808.0);
      EXPECT_EQ(a["token_symbol"], free_mint);
      // Program is returned as stored, here the full Token-2022 id given to upsert.
      EXPECT_EQ(a["program"], kT22);
    } else {
      EXPECT_EQ(a["token_symbol"], other_case);
      EXPECT_EQ(a["balance"].get<double>(), 7.0);
    }
  }
  // A non-string filter fails argument parsing with the JSON type error.
  EXPECT_EQ(error_of(invoke("get_accounts", Json{{"walletId", w1}, {"filter", 3}}).answer),
            "invalid args `filter` for command `get_accounts`: invalid type: integer `3`, expected a string");
  session::logout();
  EXPECT_EQ(error_of(invoke("get_accounts", Json{{"walletId", w1}}).answer),
            "This App hasn't been unsealed yet. ??????");
}

// Mints and ATAs created on a LiteSVM peer must come back through sync_all_accounts and
// get_accounts.
TEST(AccountSyncOnChain, AccountsMadeOnChainAppearAfterSyncAll) {
  halvek::testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  halvek::testing::TempDb db;
  db.use_in_session();
  session::set_rpc_url(peer.url());
  const auto authority = solana::Keypair::generate();
  const auto owner = solana::Keypair::generate();
  // The authority pays for creating mints and ATAs, so it is funded first.
  peer.airdrop(authority.pubkey(), 10'000'000'000);
  const std::string box = halvek::testing::insert_box_row(*db.conn(), "box");
  const std::string wallet_id = halvek::testing::insert_wallet_row(*db.conn(), box, "w", owner.pubkey().to_base58());

  solana::Pubkey mints[2], atas[2];
  // The bool indexes the arrays: 0 is the Token mint, 1 the Token-2022 mint. Each has 6 decimals
  // and an ATA for owner holding 1500000, i.e. 1.5.
  for (bool is_2022 : {false, true}) {
    mints[is_2022] = halvek::testing::create_test_mint(peer, authority, 6, authority.pubkey(), is_2022);
    atas[is_2022] =
        halvek::testing::create_funded_ata(peer, authority, owner.pubkey(), mints[is_2022], is_2022, 1500000);
  }
  // Freezes only the Token-2022 ATA, which must list with is_frozen true.
  halvek::testing::send_instructions(
      peer, {mint::ix_freeze_account(mint::token_2022_program_id(), atas[1], mints[1], authority.pubkey())}, authority);
  // Registers only the Token mint, as "AAA"; the 2022 mint keeps its address as symbol.
  ASSERT_TRUE(db.conn()->execute("INSERT INTO mints (id, symbol, address, decimals) VALUES ('r', 'AAA', ?1, 6)",
                                 {mints[0].to_base58()}));

  auto synced = invoke("sync_all_accounts", Json::object());
  ASSERT_TRUE(synced.answer) << synced.answer.error();
  auto listed = invoke("get_accounts", Json{{"walletId", wallet_id}});
  ASSERT_TRUE(listed.answer) << listed.answer.error();
  const std::string key = owner.pubkey().to_base58();
  const std::string t22_mint = mints[1].to_base58();
  Json expected = Json::array({
      {{"owner", key},
       {"address", atas[0].to_base58()},
       {"mint", mints[0].to_base58()},
       {"token_symbol", "AAA"},
       {"balance", 1.5},
       {"raw_balance", 1500000},
       {"decimals", 6},
       {"is_frozen", false},
       {"program", "classic"}},
      {{"owner", key},
       {"address", atas[1].to_base58()},
       {"mint", t22_mint},
       {"token_symbol", t22_mint},
       {"balance", 1.5},
       {"raw_balance", 1500000},
       {"decimals", 6},
       {"is_frozen", true},
       {"program", "2022"}},
  });
  // Listing is by lower-cased symbol, so the 2022 entry comes first when its lower-cased address
  // sorts below "aaa".
  if (util::to_lower_ascii(t22_mint) < "aaa") std::swap(expected[0], expected[1]);
  EXPECT_EQ(*listed.answer, expected);
}

// No session: the sync works on the connection handed to it, and the injected client fails
// every read in the process. No wallet's rows change; each wallet warns once, in listing order.
TEST(AccountSyncFaults, FailingClientChangesNoRowAndWarnsPerWallet) {
  // No session here: the database is reached only through the connection passed in.
  halvek::testing::TempDb db;
  const std::string box = halvek::testing::insert_box_row(*db.conn(), "box");
  const std::string first = new_key(), second = new_key();
  halvek::testing::insert_wallet_row(*db.conn(), box, "first", first);
  halvek::testing::insert_wallet_row(*db.conn(), box, "second", second);
  ASSERT_TRUE(AccountManager::upsert_account_for_owner_pubkey(db.conn(), first, "ata1", new_key(), "classic", 7, 0,
                                                              false, kOriginSync));
  const halvek::testing::FailingRpc failing("connection refused");
  // The env's own connection always fails with "sealed", and its client fails every request.
  const Env env{
      .connection =
          [] { return std::expected<DbConn, AccountError>(std::unexpected(AccountError::internal("sealed"))); },
      .rpc_client = [&] { return failing.client(); }};
  const auto count_rows = [&] { return halvek::testing::query_int(*db.conn(), "SELECT COUNT(*) FROM accounts;"); };

  ::testing::internal::CaptureStderr();
  // Given a connection, sync-all reads the wallets from it; both warn with the client's error and
  // the existing row stays.
  auto all = AccountManager::sync_all_wallet_accounts_to_db(env, *db.conn());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(all) << all.error().text();
  const std::string cause = AccountError::internal("get_token_accounts_by_owner: connection refused").text();
  EXPECT_EQ(err, "warning: sync_wallet_accounts_to_db(wallet " + first + ") failed: " + cause + "\n" +
                     "warning: sync_wallet_accounts_to_db(wallet " + second + ") failed: " + cause + "\n");
  EXPECT_EQ(count_rows(), 1);
  EXPECT_GT(failing.requests(), 0u);

  // One owner: on the command's connection the read fails as the node does; without one, the
  // connection handed in decides, before anything is asked.
  auto one = AccountManager::sync_wallet_accounts_to_db(env, *db.conn(), first);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text(), cause);
  const std::size_t asked = failing.requests();
  // Without a connection the env's is tried; it fails while loading mints, before any request, as
  // the unchanged request count shows.
  auto sealed = AccountManager::sync_wallet_accounts_to_db(env, first);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().text(),
            AccountError::internal("load mints failed: " + AccountError::internal("sealed").text()).text());
  EXPECT_EQ(failing.requests(), asked);
  EXPECT_EQ(count_rows(), 1);
}

}  // namespace
}  // namespace halvek::account
