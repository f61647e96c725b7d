/*
 * Tests the settings layer through the command path and directly at the table. ConfigTest installs
 * a temporary database in the session, so invoke reaches real storage. raw() then reads the rows
 * back to check the stored text. The ConfigDb tests call the db functions on a bare connection,
 * with no session involved.
 */
#include "domains/config/manager.hpp"

#include <gtest/gtest.h>

#include "domains/config/db.hpp"
#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek::config {
namespace {

using halvek::testing::invoke;
using halvek::testing::TempDb;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logging out first clears any session an earlier test left behind, before this test's
    // database is installed.
    session::logout();
    db_.use_in_session();
  }

  // Only the answer is kept from whatever invoke records.
  Answer call(const std::string& name, Json args = Json::object()) { return invoke(name, std::move(args)).answer; }

  // Every stored row of `key`, as raw text.
  std::vector<std::string> raw(const std::string& key) {
    // Reads every matching row, not just the first, so a duplicate row for one key would show up.
    std::vector<std::string> out;
    auto rows = db_.conn()->query("SELECT value FROM config WHERE key = ?1", {key}).value();
    while (auto row = rows.next().value()) out.push_back(row->get_text(0).value());
    return out;
  }

  TempDb db_;
};

TEST_F(ConfigTest, AllFourCommandsNeedAnUnsealedDatabase) {
  // Logging out again undoes the SetUp install, so every command meets the sealed state.
  session::logout();
  const std::vector<std::pair<std::string, Json>> calls = {
      {"config_get", {{"key", "a"}}},
      {"config_set", {{"key", "a"}, {"value", 1}}},
      {"save_topology_config", {{"topology", Json::object()}}},
      {"load_topology_config", Json::object()},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(call(name, args).error(), "This App hasn't been unsealed yet. ??????") << name;
}

TEST_F(ConfigTest, TopologyRoundTripsUnderItsKey) {
  EXPECT_EQ(call("load_topology_config").value(), Json(nullptr));
  // Covers nested objects, negative and fractional numbers, non-ASCII text and a null member, with
  // members out of alphabetical order.
  const Json topology = json::parse(R"({"zoom":1.5,"nodes":[{"id":"w1","x":-3}],"b":{"c":"ü"},"a":null})").value();
  ASSERT_EQ(call("save_topology_config", {{"topology", topology}}).value(), Json(nullptr));
  const Json loaded = call("load_topology_config").value();
  EXPECT_EQ(loaded, topology);
  // Comparing the dumped text also catches reordered members, which the equality check above does
  // not.
  EXPECT_EQ(json::dump(loaded), json::dump(topology));  // member order too
  // The stored row is the compact text with members in their given order.
  EXPECT_EQ(raw("topology_cache"),
            std::vector<std::string>{R"({"zoom":1.5,"nodes":[{"id":"w1","x":-3}],"b":{"c":"ü"},"a":null})"});
  EXPECT_EQ(call("config_get", {{"key", "topology_cache"}}).value(), topology);
}

TEST_F(ConfigTest, ValuesAreStoredAsCompactJsonText) {
  struct Case {
    Json value;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {Json("hello"), "\"hello\""},
      {Json(nullptr), "null"},
      {Json(42), "42"},
      {Json(false), "false"},
      {Json::array({1, "two", Json::object()}), R"([1,"two",{}])"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(call("config_set", {{"key", "k"}, {"value", c.value}}).value(), Json(nullptr));
    // After each set there is still exactly one row, holding the latest value, which shows the
    // upsert replaces rather than adds.
    EXPECT_EQ(raw("k"), std::vector<std::string>{c.stored});  // one row, the latest value
    EXPECT_EQ(call("config_get", {{"key", "k"}}).value(), c.value);
  }
  // A stored null reads as null although its row exists; a missing key reads the same.
  ASSERT_TRUE(call("config_set", {{"key", "k"}, {"value", nullptr}}));
  // The row for a stored null exists, yet it reads back as null, just like the never-set key
  // below.
  EXPECT_EQ(raw("k").size(), 1u);
  EXPECT_EQ(call("config_get", {{"key", "never set"}}).value(), Json(nullptr));
}

TEST_F(ConfigTest, KeysAreUsedExactly) {
  // The empty key, a case variant, padding with spaces and non-ASCII bytes are each stored as
  // separate keys.
  const std::vector<std::string> keys = {"", "key", "Key", " key ", "k\xc3\xa9y"};
  for (std::size_t i = 0; i < keys.size(); ++i)
    ASSERT_TRUE(call("config_set", {{"key", keys[i]}, {"value", static_cast<int>(i)}})) << keys[i];
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(call("config_get", {{"key", keys[i]}}).value(), Json(static_cast<int>(i))) << keys[i];
}

TEST_F(ConfigTest, RawTextSettingsDoNotDecode) {
  // Rows inserted directly skip encoding, so their values are plain text and not JSON.
  ASSERT_TRUE(db_.conn()->execute("INSERT INTO config VALUES ('cluster', ' DevNet '), ('rpc_url', 'https://x')"));
  for (const auto& [key, stored] :
       std::vector<std::pair<std::string, std::string>>{{"cluster", " DevNet "}, {"rpc_url", "https://x"}}) {
    EXPECT_EQ(call("config_get", {{"key", key}}).error(),
              "json decode failed for key `" + key + "`: " + json::parse(stored).error());
  }
  // The error text starts with the JSON library's parse error message.
  EXPECT_EQ(
      call("config_get", {{"key", "cluster"}}).error().rfind("json decode failed for key `cluster`: parse error", 0),
      0u);
}

TEST_F(ConfigTest, EngineFailuresAnswerTheLibraryTextAlone) {
  ASSERT_TRUE(call("config_set", {{"key", "k"}, {"value", "before"}}));
  // The trigger aborts only updates, so the upsert on an existing key fails with the trigger's
  // message.
  ASSERT_TRUE(db_.conn()->execute_batch(
      "CREATE TRIGGER no_update BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'config is frozen'); END;"));
  EXPECT_EQ(call("config_set", {{"key", "k"}, {"value", "after"}}).error(), "SQLite failure: `config is frozen`");
  // The failed update left the old value in place.
  EXPECT_EQ(raw("k"), std::vector<std::string>{"\"before\""});

  ASSERT_TRUE(db_.conn()->execute_batch("DROP TABLE config;"));
  // Both reads and writes pass the engine's text through unchanged.
  EXPECT_EQ(call("config_get", {{"key", "k"}}).error(), "SQLite failure: `no such table: config`");
  EXPECT_EQ(call("save_topology_config", {{"topology", 1}}).error(), "SQLite failure: `no such table: config`");
}

TEST_F(ConfigTest, NullIsAValueButAMissingArgumentIsNot) {
  // An explicit null is stored as the text "null", while an absent argument is rejected.
  EXPECT_TRUE(call("save_topology_config", {{"topology", nullptr}}));
  EXPECT_EQ(raw("topology_cache"), std::vector<std::string>{"null"});
  auto missing = call("config_set", {{"key", "k"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `value` for command `config_set`: command config_set missing required key value");
}

TEST(ConfigDb, GetAndSetTextOnAConnection) {
  TempDb db;
  auto& conn = *db.conn();
  EXPECT_EQ(db::get_text(conn, "x").value(), std::nullopt);
  // set_text stores any text; the table layer does no JSON check.
  ASSERT_TRUE(db::set_text(conn, "x", "not json at all"));
  ASSERT_TRUE(db::set_text(conn, "x", "second"));
  EXPECT_EQ(db::get_text(conn, "x").value(), "second");
}

// A failing read names its step; get_text gives the same failure without it.
TEST(ConfigDb, AReadFailureNamesItsStep) {
  TempDb db;
  auto& conn = *db.conn();
  // The recreated table lets a row hold a NULL value, so the Decode step can be reached.
  ASSERT_TRUE(
      conn.execute_batch("DROP TABLE config; CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT);"
                         "INSERT INTO config VALUES ('empty', NULL);"));
  auto decode = db::read_text(conn, "empty");
  ASSERT_FALSE(decode.has_value());
  EXPECT_EQ(decode.error().step, db::ReadStep::Decode);
  EXPECT_EQ(decode.error().error.text, "Null value");
  EXPECT_EQ(db::get_text(conn, "empty").error().text, "Null value");
  // The absent key is still an empty optional, not an error, even in this table.
  EXPECT_EQ(db::read_text(conn, "absent").value(), std::nullopt);

  ASSERT_TRUE(conn.execute_batch("DROP TABLE config;"));
  auto query = db::read_text(conn, "empty");
  ASSERT_FALSE(query.has_value());
  // Once the table is dropped, the failure comes earlier, at the Query step.
  EXPECT_EQ(query.error().step, db::ReadStep::Query);
  EXPECT_NE(query.error().error.text.find("no such table"), std::string::npos) << query.error().error.text;
}

}  // namespace
}  // namespace halvek::config
