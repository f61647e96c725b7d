// The box commands through the real command table: argument texts, session texts, JSON shapes.
#include <gtest/gtest.h>

#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek::box {
namespace {

using testing::invoke;

// Checks that the command was dispatched, answered exactly once and succeeded. On failure it
// attaches the error text to the assertion and returns an empty Json so the test keeps running.
Json ok(const testing::InvokeResult& r) {
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(r.answers, 1);
  EXPECT_TRUE(r.answer.has_value()) << (r.answer ? "" : r.answer.error());
  return r.answer ? *r.answer : Json();
}

// Counterpart of ok for failing answers: gives the error text, or an empty string if the command
// succeeded.
std::string err(const testing::InvokeResult& r) {
  EXPECT_TRUE(r.handled);
  EXPECT_FALSE(r.answer.has_value());
  return r.answer ? std::string() : r.answer.error();
}

TEST(BoxCommands, BeforeUnsealEveryCommandAnswersTheSessionText) {
  // After logout there is no connection, so each command stops at session::connection() with the
  // same session text.
  session::logout();
  const std::pair<const char*, Json> calls[] = {
      {"wallet_box_list", Json::object()},
      {"wallet_box_stats", Json::object()},
      {"wallet_box_create", Json{{"title", "t"}, {"description", "d"}}},
      {"wallet_box_save", Json{{"id", "i"}, {"title", "t"}, {"description", "d"}}},
      {"wallet_box_delete", Json{{"id", "i"}}},
      {"wallet_box_seed_phrase", Json{{"id", "i"}, {"password", ""}}},
  };
  // Every call carries valid arguments, so the missing session is the only failure left.
  for (const auto& [name, args] : calls)
    EXPECT_EQ(err(invoke(name, args)), "This App hasn't been unsealed yet. ??????") << name;
}

TEST(BoxCommands, RecordsAndReplies) {
  testing::TempDb db;
  db.use_in_session();

  EXPECT_EQ(ok(invoke("wallet_box_list", Json::object())), Json::array());
  EXPECT_EQ(ok(invoke("wallet_box_stats", Json::object())), Json::array());

  // The extra key is ignored, and the answer has exactly id, title and description in that order.
  Json box = ok(invoke("wallet_box_create", Json{{"title", "Main"}, {"description", "mine"}, {"extra", 1}}));
  ASSERT_TRUE(box.is_object());
  std::vector<std::string> keys;
  for (auto& [k, v] : box.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "description"}));
  const std::string id = box["id"];

  EXPECT_EQ(ok(invoke("wallet_box_list", Json::object())), Json::array({box}));
  // Dumping to text compares key order and number types exactly; a fresh box counts zero wallets
  // and accounts.
  EXPECT_EQ(json::dump(ok(invoke("wallet_box_stats", Json::object()))),
            R"([{"box_id":")" + id + R"(","wallet_count":0,"account_count":0,"nonzero_account_count":0}])");

  // The password is not checked: any text, the empty one included, gives the same record.
  Json vault = ok(invoke("wallet_box_seed_phrase", Json{{"id", id}, {"password", ""}}));
  EXPECT_EQ(ok(invoke("wallet_box_seed_phrase", Json{{"id", id}, {"password", "wrong"}})), vault);
  keys.clear();
  for (auto& [k, v] : vault.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "box_id", "seed_phrase"}));
  EXPECT_EQ(vault["box_id"], id);

  // Save and delete answer an empty Json on success; the second delete finds no row and reports
  // the id.
  EXPECT_EQ(ok(invoke("wallet_box_save", Json{{"id", id}, {"title", "Renamed"}, {"description", ""}})), Json());
  EXPECT_EQ(ok(invoke("wallet_box_delete", Json{{"id", id}})), Json());
  EXPECT_EQ(err(invoke("wallet_box_delete", Json{{"id", id}})), "Wallet Box not found: " + id);
}

TEST(BoxCommands, ArgumentsAreReadBeforeTheSession) {
  session::logout();
  // The missing password is reported although no session is open, which shows arguments are read
  // first.
  EXPECT_EQ(err(invoke("wallet_box_seed_phrase", Json{{"id", "x"}})),
            "invalid args `password` for command `wallet_box_seed_phrase`: command wallet_box_seed_phrase missing "
            "required key password");
  EXPECT_EQ(err(invoke("wallet_box_create", Json{{"title", 5}, {"description", ""}})),
            "invalid args `title` for command `wallet_box_create`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace halvek::box
