// The mint register through the real command table on a fresh keyed database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "domains/mint/db.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/pubkey.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek::mint {
namespace {

using halvek::testing::invoke;
using halvek::testing::TempDb;

// Each test runs on its own fresh TempDb, made the session's database in SetUp, so commands
// invoked through the command table read and write it and tests can check the rows directly
// through db.conn().
class MintRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes this database the session's connection; a test that calls use_in_session on another
    // TempDb moves the session there for the rest of that test.
    db.use_in_session();
    // A closed loopback port: a supply lookup that slips through fails at once, never reaching out.
    session::set_rpc_url("http://127.0.0.1:9");
  }
  // For setup that has no command, such as config rows and triggers; an SQL error ends the test
  // with the engine's text.
  void exec(const std::string& sql) {
    auto r = db.conn()->execute(sql);
    ASSERT_TRUE(r) << r.error().text;
  }
  // On an error answer the failure is recorded and a null Json comes back, so the test goes on and
  // also fails on its comparison instead of throwing.
  static Json ok(const halvek::testing::InvokeResult& r) {
    EXPECT_TRUE(r.answer.has_value()) << r.answer.error();
    return r.answer.value_or(Json());
  }
  // The mirror of ok: a successful answer counts as a failure, printed as its JSON, and yields an
  // empty string.
  static std::string err(const halvek::testing::InvokeResult& r) {
    EXPECT_FALSE(r.answer.has_value()) << json::dump(*r.answer);
    return r.answer ? std::string() : r.answer.error();
  }
  int count(const std::string& table) {
    // Reads the single COUNT(*) row; the table name is pasted into the SQL, and the tests pass
    // only the fixed name "mints".
    auto rows = db.conn()->query("SELECT COUNT(*) FROM " + table);
    auto row = rows->next();
    return static_cast<int>(*(*row)->get_int64(0));
  }
  // Goes through mint_create, so the command's checks apply, and returns the new row's id taken
  // from the answer.
  std::string create(const std::string& symbol, const std::string& address, int decimals) {
    auto r = invoke("mint_create", Json{{"symbol", symbol}, {"address", address}, {"decimals", decimals}});
    return ok(r).get<std::string>();
  }

  // A row written past the commands' checks, as a register from before them may hold.
  void store(const std::string& symbol, const std::string& address, int decimals = 0) {
    // Decimals are cast to u8 here, so callers keep them within 0..255.
    auto r = MintDb::create(*db.conn(), symbol, address, static_cast<std::uint8_t>(decimals));
    ASSERT_TRUE(r) << r.error().text();
  }

  TempDb db;
};

// A Solana address made from a short name, so that tests read by name: the name's bytes, padded.
std::string key(const std::string& name) {
  solana::Pubkey::Bytes bytes;
  bytes.fill(7);
  // The name's bytes come first and every other byte is 7, so names that differ within the array's
  // length give different addresses; longer names are cut to that length.
  std::copy_n(name.begin(), std::min(name.size(), bytes.size()), bytes.begin());
  return solana::Pubkey(bytes).to_base58();
}

// One mint entry in the object form the import reads.
Json row(const std::string& symbol, const std::string& address, int decimals) {
  return Json{{"symbol", symbol}, {"address", address}, {"decimals", decimals}};
}

// Builds the whole argument object of mint_import_json, {"payload": {version, cluster, mints}},
// with version 1 unless a test asks for another.
Json payload(const std::string& cluster, Json mints, int version = 1) {
  return Json{{"payload", Json{{"version", version}, {"cluster", cluster}, {"mints", std::move(mints)}}}};
}

// Twelve rows, each ending in exactly one outcome: nine refusals and three inserts.
TEST_F(MintRegisterTest, ImportRecordsEveryOutcomeInOrder) {
  exec("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')");
  create("EXIST", key("addrE"), 6);
  create("other", key("addrTaken"), 6);
  // The one way to make the insert itself fail after the lookups passed.
  exec("CREATE TRIGGER boom BEFORE INSERT ON mints WHEN NEW.symbol = 'BOOM' BEGIN SELECT RAISE(ABORT, 'no boom'); END");

  Json mints = Json::array({
      row(" \t", key("a0"), 0),
      row("S1", " ", 0),
      row("S2", key("a2"), 19),
      row("OK1", key("a3"), 18),
      row("OK1", key("a4"), 0),
      row("ok1", key("a3"), 0),
      row("ok1", key("a6"), 0),
      row("EXIST", key("a7"), 0),
      row("NEW", key("addrTaken"), 0),
      row("S2", key("a9"), 0),
      row("BOOM", key("a10"), 0),
      row("Fine", key("a11"), 0),
  });
  auto r = invoke("mint_import_json", payload("devnet", mints));
  // The errors follow row order: the whitespace symbol counts as empty, 19 is above the import's
  // limit of 18, and the second S2 is inserted, so a row refused for its decimals does not hold
  // its symbol.
  Json expected_errors = Json::array({
      "Internal error: mint.symbol must not be empty",
      "Internal error: mint.address must not be empty (symbol=S1)",
      "Internal error: mint.decimals out of range (0..18) for symbol=S2 (got=19)",
      "duplicate symbol inside import payload: OK1",
      "duplicate address inside import payload: " + key("a3"),
      "duplicate symbol inside import payload: ok1",
      "mint symbol already exists: EXIST",
      "mint address already exists: " + key("addrTaken"),
      "failed to insert mint BOOM (" + key("a10") + "): SQLite failure: `no boom`",
  });
  // 3 + 9 = 12 rows; the inserted ones are OK1, the second S2 and Fine.
  EXPECT_EQ(ok(r), (Json{{"inserted", 3}, {"skipped", 9}, {"errors", expected_errors}}));
  // The two rows made before the import plus the three inserted.
  EXPECT_EQ(count("mints"), 5);
}

// A long import keeps every row's outcome: the same rows as above across the first boundary
// between the import's transactions, a failing insert in the middle of a later one (which is
// then taken again row by row), and rows that repeat a symbol or an address of such a rolled
// back stretch or of an earlier one.
TEST_F(MintRegisterTest, LongImportKeepsEachRowsOutcome) {
  exec("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')");
  create("EXIST", key("addrE"), 6);
  create("other", key("addrTaken"), 6);
  exec(
      "CREATE TRIGGER boom BEFORE INSERT ON mints WHEN NEW.symbol LIKE 'BOOM%' BEGIN SELECT RAISE(ABORT, 'no boom'); "
      "END");

  const std::vector<Json> special = {
      row(" \t", key("a0"), 0),        row("S1", " ", 0),        row("S2", key("a2"), 19),   row("OK1", key("a3"), 18),
      row("OK1", key("a4"), 0),        row("ok1", key("a3"), 0), row("ok1", key("a6"), 0),   row("EXIST", key("a7"), 0),
      row("NEW", key("addrTaken"), 0), row("S2", key("a9"), 0),  row("BOOM", key("a10"), 0), row("Fine", key("a11"), 0),
  };
  std::vector<Json> rows;
  // 2600 filler rows with distinct symbols and addresses and decimals i % 19, always within 0..18,
  // so each one goes in unless it is overwritten below.
  for (int i = 0; i < 2600; ++i) rows.push_back(row("F" + std::to_string(i), key("fa" + std::to_string(i)), i % 19));
  // With 1000 rows per transaction, rows 995 to 999 fall in the first batch and rows 1000 to 1006
  // in the second, where BOOM at 1005 makes that batch fail and be taken again row by row.
  rows.insert(rows.begin() + 995, special.begin(), special.end());  // rows 995 to 1006
  // Row 1200 lies in the rolled-back second batch, and the retry keeps its X; row 2300 repeats X
  // in the third batch and is refused.
  rows[1200] = row("X", key("xa"), 1);
  // A second failing insert in the same rolled-back batch; only the row-by-row pass's outcome of
  // it is reported, once.
  rows[1500] = row("BOOM2", key("b1500"), 1);
  rows[2300] = row("X", key("xb"), 1);
  // key("fa5") is the address of filler row F5 in the first batch, so Y is refused as a repeat.
  rows[2400] = row("Y", key("fa5"), 1);
  // 2612 rows in all, taken as batches of 1000, 1000 and 612.
  auto r = invoke("mint_import_json", payload("devnet", Json(rows)));

  Json expected_errors = Json::array({
      "Internal error: mint.symbol must not be empty",
      "Internal error: mint.address must not be empty (symbol=S1)",
      "Internal error: mint.decimals out of range (0..18) for symbol=S2 (got=19)",
      "duplicate symbol inside import payload: OK1",
      "duplicate address inside import payload: " + key("a3"),
      "duplicate symbol inside import payload: ok1",
      "mint symbol already exists: EXIST",
      "mint address already exists: " + key("addrTaken"),
      "failed to insert mint BOOM (" + key("a10") + "): SQLite failure: `no boom`",
      "failed to insert mint BOOM2 (" + key("b1500") + "): SQLite failure: `no boom`",
      "duplicate symbol inside import payload: X",
      "duplicate address inside import payload: " + key("fa5"),
  });
  // Each refused row is skipped, so inserted is 2612 - 12 = 2600.
  const int skipped = static_cast<int>(expected_errors.size());
  EXPECT_EQ(
      ok(r),
      (Json{{"inserted", static_cast<int>(rows.size()) - skipped}, {"skipped", skipped}, {"errors", expected_errors}}));
  // The two rows created before the import come on top: 2602.
  EXPECT_EQ(count("mints"), static_cast<int>(rows.size()) - skipped + 2);
  // Only the first X is stored, with address xa, so the retry kept the earlier of the two repeats.
  auto x = db.conn()->query("SELECT address FROM mints WHERE symbol = 'X'");
  auto first = x->next();
  ASSERT_TRUE(*first);
  EXPECT_EQ(*(*first)->get_text(0), key("xa"));
  EXPECT_FALSE(*x->next());
}

// Each case fails the whole command with one error instead of a per-row result, and leaves the
// table empty.
TEST_F(MintRegisterTest, ImportGatesInsertNothing) {
  const Json one = Json::array({row("A", key("addrA"), 2)});
  struct Case {
    std::string stored_cluster;  // empty: no cluster row
    Json args;
    std::string text;
  };
  // The stored cluster is trimmed but the payload's is not, and the comparison is case-sensitive;
  // decimals of 256 fail the reading of the whole payload as u8, unlike 19, which only refuses its
  // own row.
  const Case cases[] = {
      {"", payload("devnet", one), "Internal error: config.cluster missing"},
      {" \n ", payload("devnet", one), "Internal error: config.cluster is empty"},
      {"devnet", payload("devnet", one, 2), "Internal error: unsupported mints import version: 2"},
      {"devnet", payload("Devnet", one), "Internal error: cluster mismatch: import=Devnet db=devnet"},
      {"  devnet ", payload(" devnet", one), "Internal error: cluster mismatch: import= devnet db=devnet"},
      {"devnet", payload("devnet", Json::array()), "Internal error: mints list is empty"},
      {"devnet", payload("devnet", Json::array({row("A", key("addrA"), 256)})),
       "invalid args `payload` for command `mint_import_json`: invalid value: integer `256`, expected u8"},
      {"devnet", Json{{"payload", Json::array({1, "devnet"})}},
       "invalid args `payload` for command `mint_import_json`: invalid length 2, expected struct MintsImportJson "
       "with 3 elements"},
      {"devnet", Json{{"payload", Json{{"version", 1}, {"mints", one}}}},
       "invalid args `payload` for command `mint_import_json`: missing field `cluster`"},
      {"devnet", Json{{"payload", "x"}},
       "invalid args `payload` for command `mint_import_json`: invalid type: string, expected struct MintsImportJson"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared on each pass, so one case's cluster row never reaches the next.
    exec("DELETE FROM config");
    // An empty stored_cluster writes no row at all, which tells "missing" apart from the
    // whitespace-only value that trims to "empty".
    if (!c.stored_cluster.empty()) {
      auto r = db.conn()->execute("INSERT INTO config (key, value) VALUES ('cluster', ?1)", {c.stored_cluster});
      ASSERT_TRUE(r);
    }
    EXPECT_EQ(err(invoke("mint_import_json", c.args)), c.text);
    // Checked after every case, since any insert would stay in the shared database for the
    // following ones.
    EXPECT_EQ(count("mints"), 0);
  }
}

// The payload and each mint may also be arrays in field order: [version, cluster, mints] and
// [symbol, address, decimals].
TEST_F(MintRegisterTest, ImportReadsThePositionalForm) {
  exec("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')");
  auto r = invoke("mint_import_json",
                  Json{{"payload", Json::array({1, "devnet", Json::array({Json::array({"A", key("addrA"), 2})})})}});
  EXPECT_EQ(ok(r), (Json{{"inserted", 1}, {"skipped", 0}, {"errors", Json::array()}}));
}

TEST_F(MintRegisterTest, ExportGoldenTextAndRoundTrip) {
  // Stored with spaces and a newline; the export writes the trimmed "devnet".
  exec("INSERT INTO config (key, value) VALUES ('cluster', '  devnet \n')");
  {
    // An empty register still exports, with an empty mints array.
    auto r = invoke("mint_export_json", Json::object());
    auto doc = json::parse(ok(r).get<std::string>());
    ASSERT_TRUE(doc);
    std::string text = ok(r).get<std::string>();
    // exported_at comes from the clock, so it is read back from the document to build the expected
    // text.
    std::string at = std::to_string((*doc)["exported_at"].get<std::int64_t>());
    EXPECT_EQ(text,
              "{\n  \"version\": 1,\n  \"cluster\": \"devnet\",\n  \"exported_at\": " + at + ",\n  \"mints\": []\n}");
  }
  // Created out of order; the export sorts by the plain symbol, giving "A", "C", "b", then the
  // symbol that starts with a two-byte UTF-8 letter, whose first byte is above every ASCII byte.
  create("b", key("addrB"), 2);
  create("A", key("addrA"), 0);
  create("C", key("addrC"), 9);
  create("\xC3\x84p\"fel", key("addrQ"), 18);

  auto r = invoke("mint_export_json", Json::object());
  const std::string text = ok(r).get<std::string>();
  auto doc = json::parse(text);
  ASSERT_TRUE(doc);
  const auto at = (*doc)["exported_at"].get<std::int64_t>();
  EXPECT_GT(at, 1700000000);
  EXPECT_EQ(text,
            "{\n"
            "  \"version\": 1,\n"
            "  \"cluster\": \"devnet\",\n"
            "  \"exported_at\": " +
                std::to_string(at) +
                ",\n"
                "  \"mints\": [\n"
                "    {\n      \"symbol\": \"A\",\n      \"address\": \"" +
                key("addrA") +
                "\",\n      \"decimals\": 0\n    },\n"
                "    {\n      \"symbol\": \"C\",\n      \"address\": \"" +
                key("addrC") +
                "\",\n      \"decimals\": 9\n    },\n"
                "    {\n      \"symbol\": \"b\",\n      \"address\": \"" +
                key("addrB") +
                "\",\n      \"decimals\": 2\n    },\n"
                "    {\n      \"symbol\": \"\xC3\x84p\\\"fel\",\n      \"address\": \"" +
                key("addrQ") +
                "\",\n      \"decimals\": 18\n    }\n"
                "  ]\n"
                "}");

  // Back into the same database: every symbol is taken.
  auto same = invoke("mint_import_json", Json{{"payload", *doc}});
  // The exported document, exported_at included, is read as an import payload; rows are checked in
  // export order, so A is the first taken symbol reported.
  EXPECT_EQ(ok(same)["inserted"], 0);
  EXPECT_EQ(ok(same)["skipped"], 4);
  EXPECT_EQ(ok(same)["errors"][0], "mint symbol already exists: A");

  // Into a fresh database of the same cluster: every row, with new ids.
  TempDb fresh;
  // From here on the session's database is the fresh one, including for the export below.
  fresh.use_in_session();
  ASSERT_TRUE(fresh.conn()->execute("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')"));
  // The exported cluster is the trimmed "devnet", which matches this database's row.
  auto into_fresh = invoke("mint_import_json", Json{{"payload", *doc}});
  EXPECT_EQ(ok(into_fresh), (Json{{"inserted", 4}, {"skipped", 0}, {"errors", Json::array()}}));
  auto again = invoke("mint_export_json", Json::object());
  auto doc2 = json::parse(ok(again).get<std::string>());
  ASSERT_TRUE(doc2);
  // The same symbols, addresses, decimals and order come back after the round trip; ids are not
  // part of the export.
  EXPECT_EQ((*doc2)["mints"], (*doc)["mints"]);
}

// The export's time is the clock handed in, and never before the epoch; ids come from the source
// handed in.
TEST_F(MintRegisterTest, ExportTimeAndNewIdsComeFromWhatIsHandedIn) {
  exec("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')");
  // An id source handed to create supplies the row's id, and create returns that same id.
  ASSERT_EQ(MintDb::create(*db.conn(), "A", "addrA", 2, [] { return std::string("fixed-id"); }).value(), "fixed-id");
  // The second clock lies before the epoch and is clamped to 0.
  const std::pair<util::UnixClock, std::int64_t> clocks[] = {
      {[] { return std::int64_t{1234567890}; }, 1234567890},
      {[] { return std::int64_t{-5}; }, 0},
  };
  for (const auto& [clock, at] : clocks) {
    auto text = MintDb::export_mints_json(*db.conn(), clock);
    ASSERT_TRUE(text) << text.error().text();
    auto doc = json::parse(*text);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["exported_at"], at);
  }
  // The stored id is exactly the one the source gave.
  auto ids = db.conn()->query("SELECT id FROM mints").value();
  EXPECT_EQ(ids.next().value()->get_text(0).value(), "fixed-id");
}

// A fresh database has no cluster row, and the export asks for it before reading any mint.
TEST_F(MintRegisterTest, ExportNeedsTheCluster) {
  EXPECT_EQ(err(invoke("mint_export_json", Json::object())), "Internal error: config.cluster missing");
}

// Ties the single-row commands to load's order and to the fields load gives each row.
TEST_F(MintRegisterTest, CreateUpdateDeleteAndLoadOrder) {
  const std::string b = create("b", key("b"), 2);
  create("A", key("A"), 0);
  create("C", key("C"), 255);  // decimals up to 255 on create
  // Ids from the default source are 36 characters long.
  EXPECT_EQ(b.size(), 36u);

  // Symbol X is new but the address is b's; the table's unique constraint on address refuses the
  // row, and the answer starts with the engine's text.
  auto dup = invoke("mint_create", Json{{"symbol", "X"}, {"address", key("b")}, {"decimals", 1}});
  // rfind(..., 0) == 0 checks only that the text starts with this prefix.
  EXPECT_EQ(err(dup).rfind("SQLite failure: `UNIQUE constraint failed: mints.address", 0), 0u) << err(dup);

  // Sorted case-insensitively by symbol, so b lies between A and C; with the RPC pointed at the
  // closed port, b's supply is null.
  auto list = ok(invoke("mints_load_with_supply", Json::object()));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["symbol"], "A");
  EXPECT_EQ(list[1], (Json{{"id", b},
                           {"symbol", "b"},
                           {"address", key("b")},
                           {"decimals", 2},
                           {"supply", nullptr},
                           {"lookalike", false},
                           {"not_on_chain", false}}));
  EXPECT_EQ(list[2]["symbol"], "C");
  EXPECT_EQ(list[2]["decimals"], 255);

  // A successful update answers with null JSON.
  EXPECT_EQ(ok(invoke("mint_update", Json{{"id", b}, {"symbol", "bb"}, {"address", key("n")}, {"decimals", 3}})),
            Json());
  // An id that matches no row is reported as not found, and nothing changes.
  EXPECT_EQ(err(invoke("mint_update", Json{{"id", "nope"}, {"symbol", "s"}, {"address", key("q")}, {"decimals", 3}})),
            "Wallet not found: mint not found");
  EXPECT_EQ(ok(invoke("mint_delete", Json{{"id", b}})), Json());
  // Deleting the same id twice: the second attempt finds no row.
  EXPECT_EQ(err(invoke("mint_delete", Json{{"id", b}})), "Wallet not found: mint not found");
  // A and C remain.
  EXPECT_EQ(count("mints"), 2);
  EXPECT_EQ(err(invoke("mint_create", Json{{"symbol", "s"}, {"address", "q"}, {"decimals", -1}})),
            "invalid args `decimals` for command `mint_create`: invalid value: integer `-1`, expected u8");
}

// No writer of the register takes a symbol that hides characters or turns the text around it,
// or an address that is not exactly a key's base58 text; create, update and import alike.
TEST_F(MintRegisterTest, RefusesHiddenCharactersAndAddressesThatAreNotKeys) {
  exec("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')");
  const std::string usdc = key("usdc");
  const std::string hidden = "Internal error: mint.symbol must not contain invisible or direction-control characters: ";
  const std::string not_key = "Internal error: mint.address is not a Solana address (symbol=";
  const std::string short_key = solana::Pubkey(solana::Pubkey::Bytes{}).to_base58().substr(1);  // 31 bytes
  // Refused characters appear in the error text as <U+hex>, so the message itself carries none of
  // them; a leading space or a trailing newline on an address is refused, not trimmed.
  const struct {
    std::string symbol, address, text;
  } cases[] = {
      {"SOL\u200B", usdc, hidden + "SOL<U+200B>"},
      {"US\u200DDC", usdc, hidden + "US<U+200D>DC"},
      {"\u202Egnp.exe", usdc, hidden + "<U+202E>gnp.exe"},
      {"USDC\u202C", usdc, hidden + "USDC<U+202C>"},
      {"US\u2066DC\u2069", usdc, hidden + "US<U+2066>DC<U+2069>"},
      {"\u200FUSDC", usdc, hidden + "<U+200F>USDC"},
      {"\u061CUSDC", usdc, hidden + "<U+061C>USDC"},
      {"USDC\u00AD", usdc, hidden + "USDC<U+00AD>"},
      {"\xEF\xBB\xBFUSDC", usdc, hidden + "<U+FEFF>USDC"},
      {"US\x01"
       "DC",
       usdc, hidden + "US<U+0001>DC"},
      {"USDC\xF3\xA0\x80\x81", usdc, hidden + "USDC<U+E0001>"},
      {"USDC", "not-a-key", not_key + "USDC, address=not-a-key)"},
      {"USDC", "0OIl", not_key + "USDC, address=0OIl)"},
      {"USDC", " " + usdc, not_key + "USDC, address= " + usdc + ")"},
      {"USDC", usdc + "\n", not_key + "USDC, address=" + usdc + "<U+000A>)"},
      {"USDC", "1" + usdc, not_key + "USDC, address=1" + usdc + ")"},
      {"USDC", short_key, not_key + "USDC, address=" + short_key + ")"},
      {"USDC", usdc.substr(0, 20) + "\u200B" + usdc.substr(20),
       not_key + "USDC, address=" + usdc.substr(0, 20) + "<U+200B>" + usdc.substr(20) + ")"},
  };
  // The row every update case targets; it must come through each case unchanged.
  const std::string existing = create("KEEP", key("keep"), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The same pair is tried through create, update and a one-row import: create and update fail
    // the command, while the import reports the pair as its one skip.
    EXPECT_EQ(err(invoke("mint_create", Json{{"symbol", c.symbol}, {"address", c.address}, {"decimals", 6}})), c.text);
    EXPECT_EQ(err(invoke("mint_update",
                         Json{{"id", existing}, {"symbol", c.symbol}, {"address", c.address}, {"decimals", 6}})),
              c.text);
    EXPECT_EQ(ok(invoke("mint_import_json", payload("devnet", Json::array({row(c.symbol, c.address, 6)})))),
              (Json{{"inserted", 0}, {"skipped", 1}, {"errors", Json::array({c.text})}}));
    // Only KEEP is ever stored.
    EXPECT_EQ(count("mints"), 1);
  }
  auto kept = ok(invoke("mints_load_with_supply", Json::object()));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["symbol"], "KEEP");
  EXPECT_EQ(kept[0]["address"], key("keep"));

  // Letters of any script stay welcome; only the look-alike mark tells them apart.
  create("\xC3\x84pfel", key("apfel"), 2);
  create("\xD0\xA0\xD1\x83\xD0\xB1\xD0\xBB\xD1\x8C", key("rub"), 2);
  create("\xE0\xA4\xB0\xE0\xA5\x81\xE0\xA4\xAA\xE0\xA4\xAF\xE0\xA4\xBE", key("inr"),
         2);  // Devanagari, with its vowel signs
  // KEEP plus the three non-Latin symbols.
  EXPECT_EQ(count("mints"), 4);
}

// Two rows whose symbols look alike are marked, both of them, and no other row is.
TEST_F(MintRegisterTest, MarksLookalikeSymbolsOnBothRows) {
  create("USDC", key("usdc"), 6);
  create("USD\xD0\xA1", key("fake-usdc"), 6);  // Cyrillic Es for the C
  create("USDT", key("usdt"), 6);
  create("BONK", key("bonk"), 5);
  create("B0NK", key("b0nk"), 5);  // a zero for the O
  create("SOL", key("sol-1"), 9);
  // Create takes a second row with a symbol already held, since only addresses must be unique, and
  // both SOL rows are then marked.
  create("SOL", key("sol-2"), 9);  // the same symbol twice
  create("JUP", key("jup"), 6);
  auto list = ok(invoke("mints_load_with_supply", Json::object()));
  std::map<std::string, bool> marked;
  for (const auto& m : list) marked[m["address"].get<std::string>()] = m["lookalike"].get<bool>();
  const std::map<std::string, bool> expected = {
      {key("usdc"), true}, {key("fake-usdc"), true}, {key("usdt"), false}, {key("bonk"), true},
      {key("b0nk"), true}, {key("sol-1"), true},     {key("sol-2"), true}, {key("jup"), false},
  };
  // USDT and JUP look like no other symbol and stay unmarked, while both rows of each look-alike
  // pair are marked.
  EXPECT_EQ(marked, expected);
}

// Supplies are read through a FakeRpc; each valid address gets one request, and any reply that
// fails leaves that row's supply null.
TEST_F(MintRegisterTest, LoadAsksOneSupplyPerValidAddressAndLeavesFailuresNull) {
  halvek::testing::FakeRpc rpc;
  session::set_rpc_url(rpc.url());
  // An empty register sends nothing to the node.
  EXPECT_EQ(ok(invoke("mints_load_with_supply", Json::object())), Json::array());
  EXPECT_EQ(rpc.calls().size(), 0u);

  // Shadows the file's key(): these are real, random keys.
  auto key = [] { return solana::Keypair::generate().pubkey().to_base58(); };
  const std::string good = key(), not_a_mint = key(), garbled = key(), down = key(), big = key();
  create("A", good, 6);
  store("b", "0OIl");  // not base58 (a register from before the address check): no request
  create("C", not_a_mint, 0);
  create("D", garbled, 0);
  create("E", down, 0);
  create("F", big, 0);
  // Each valid address gets its own kind of reply: a supply, a JSON-RPC error, an amount that is
  // not a number, the largest u64 amount, or an HTTP 500.
  rpc.on("getTokenSupply", [&](const Json& params) -> halvek::testing::RpcReply {
    const auto mint = params[0].get<std::string>();
    auto supply = [](const char* amount) {
      return halvek::testing::FakeRpc::with_context(
          Json{{"amount", amount}, {"decimals", 6}, {"uiAmount", 1.0}, {"uiAmountString", "1"}});
    };
    if (mint == good) return supply("1000000");
    if (mint == not_a_mint) return halvek::testing::RpcReply::error(-32602, "Invalid param: not a Token mint");
    if (mint == garbled) return supply("12a");
    if (mint == big) return supply("18446744073709551615");
    return halvek::testing::RpcReply::http(500, "down");
  });

  auto list = ok(invoke("mints_load_with_supply", Json::object()));
  ASSERT_EQ(list.size(), 6u);
  // The supply is the raw amount as a number, not the reply's uiAmount of 1.0.
  EXPECT_EQ(list[0]["supply"], 1000000.0);
  // b's address is not base58, so it is never asked for and has no supply.
  EXPECT_TRUE(list[1]["supply"].is_null());
  EXPECT_TRUE(list[2]["supply"].is_null());
  EXPECT_TRUE(list[3]["supply"].is_null());
  EXPECT_TRUE(list[4]["supply"].is_null());
  // The largest u64 amount is kept, read as a double.
  EXPECT_EQ(list[5]["supply"], 18446744073709551615.0);
  // Only the node's refusal of the address says there is no mint; a failed read says nothing.
  std::vector<bool> missing;
  for (const auto& m : list) missing.push_back(m["not_on_chain"].get<bool>());
  // Only C, whose address the node refused with an RPC error, is marked as not on chain.
  EXPECT_EQ(missing, (std::vector<bool>{false, false, true, false, false, false}));

  std::vector<Json> asked;
  for (const auto& c : rpc.calls()) {
    EXPECT_EQ(c.method, "getTokenSupply");
    asked.push_back(c.params);
  }
  // Each request names one address and asks for finalized commitment.
  const Json finalized = Json{{"commitment", "finalized"}};
  std::vector<Json> expected{Json::array({good, finalized}), Json::array({not_a_mint, finalized}),
                             Json::array({garbled, finalized}), Json::array({down, finalized}),
                             Json::array({big, finalized})};
  // Several are asked at once, so in no set order.
  auto by_text = [](const Json& a, const Json& b) { return json::dump(a) < json::dump(b); };
  std::sort(asked.begin(), asked.end(), by_text);
  std::sort(expected.begin(), expected.end(), by_text);
  EXPECT_EQ(asked, expected);
}

// Supplies are read concurrently, yet each row's supply comes from its own reply, just as a
// one-by-one reading would give.
TEST_F(MintRegisterTest, LoadReadsSuppliesSeveralAtOnceAndAnswersAsOneAtATime) {
  halvek::testing::FakeRpc rpc;
  session::set_rpc_url(rpc.url());
  enum Fate { Supplied, RpcError, NotAKey, Garbled, Down };
  std::map<std::string, std::pair<int, Fate>> mints;  // address -> (number, fate)
  // The symbols "m" + (i * 17) % 40 cover m0 to m39 once each, because 17 and 40 share no factor
  // (i = 1 gives m17); rows that are not keys go in through store, which bypasses create's checks.
  for (int i = 0; i < 40; ++i) {
    // The first matching remainder wins: i = 3 is an RPC error (3 % 7), i = 5 is not a key (5 %
    // 11), i = 6 is garbled (6 % 13) and i = 4 is down (4 % 9).
    const Fate fate = i % 7 == 3    ? RpcError
                      : i % 11 == 5 ? NotAKey
                      : i % 13 == 6 ? Garbled
                      : i % 9 == 4  ? Down
                                    : Supplied;
    // Addresses that are not keys are plain text carrying the index, so each one is distinct.
    const std::string address =
        fate == NotAKey ? "not a key " + std::to_string(i) : solana::Keypair::generate().pubkey().to_base58();
    // Symbols sort apart from the order of creation.
    if (fate == NotAKey)
      store("m" + std::to_string((i * 17) % 40), address, i % 10);
    else
      create("m" + std::to_string((i * 17) % 40), address, i % 10);
    mints[address] = {i, fate};
  }
  // Answers wait until several requests are in flight together (or a generous bound passes).
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0, most = 0;
  bool gave_up = false;
  rpc.on("getTokenSupply", [&](const Json& params) -> halvek::testing::RpcReply {
    {
      std::unique_lock lock(mutex);
      most = std::max(most, ++in_flight);
      changed.notify_all();
      // Once a wait times out, gave_up lets every later request answer at once, so a loader that
      // asks fewer than four at a time fails on most instead of stalling 20 seconds per request.
      if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return most >= 4 || gave_up; })) gave_up = true;
      --in_flight;
    }
    // The map is only read here, after the loop above has filled it.
    const auto [i, fate] = mints.at(params[0].get<std::string>());
    // Supplied rows get 1000 + i, so a reply placed on the wrong row would show up as a wrong
    // supply.
    const std::string amount = fate == Garbled ? "7x" : std::to_string(1000 + i);
    if (fate == RpcError) return halvek::testing::RpcReply::error(-32005, "Node is unhealthy");
    if (fate == Down) return halvek::testing::RpcReply::http(503, "down");
    return halvek::testing::FakeRpc::with_context(
        Json{{"amount", amount}, {"decimals", 0}, {"uiAmount", 1.0}, {"uiAmountString", "1"}});
  });

  auto list = ok(invoke("mints_load_with_supply", Json::object()));
  EXPECT_GE(most, 4);

  // The register as stored, each supply filled in from its own reply alone.
  auto stored = MintDb::load(*db.conn());
  ASSERT_TRUE(stored) << stored.error().text();
  std::size_t asked = 0;
  for (auto& m : *stored) {
    const auto [i, fate] = mints.at(m.address);
    if (fate != NotAKey) ++asked;
    // Only Supplied rows get a number; this RpcError leaves not_on_chain false, as the expected
    // rows show, unlike the invalid-param refusal in the test above.
    if (fate == Supplied) m.supply = 1000.0 + i;
  }
  ASSERT_EQ(stored->size(), 40u);
  // The answer equals the stored register with the supplies filled in, in load's order.
  EXPECT_EQ(list, Json(*stored));
  // One request per row with a key address; NotAKey rows are never asked for.
  EXPECT_EQ(rpc.count("getTokenSupply"), asked);
}

// After logout, every register command answers with the session's sealed text.
TEST_F(MintRegisterTest, SealedDatabaseAnswersTheSessionText) {
  session::logout();
  const std::string sealed = "This App hasn't been unsealed yet. ??????";
  EXPECT_EQ(err(invoke("mints_load_with_supply", Json::object())), sealed);
  // The sealed text comes before any check on the values, such as the address "a", which is not a
  // key.
  EXPECT_EQ(err(invoke("mint_create", Json{{"symbol", "s"}, {"address", "a"}, {"decimals", 1}})), sealed);
  EXPECT_EQ(err(invoke("mint_update", Json{{"id", "i"}, {"symbol", "s"}, {"address", "a"}, {"decimals", 1}})), sealed);
  EXPECT_EQ(err(invoke("mint_delete", Json{{"id", "i"}})), sealed);
  EXPECT_EQ(err(invoke("mint_export_json", Json::object())), sealed);
  EXPECT_EQ(err(invoke("mint_import_json", payload("devnet", Json::array({row("A", "a", 1)})))), sealed);
}

}  // namespace
}  // namespace halvek::mint
