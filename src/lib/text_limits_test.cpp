// Titles, descriptions and mint symbols beyond their length limit are refused by every command
// that stores one, with one text per field, and nothing is stored; the limit itself is accepted.
#include <gtest/gtest.h>

#include "platform/solana/keypair.hpp"
#include "platform/util/text.hpp"
#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek {
namespace {

using testing::invoke;

// The exact refusal texts, compared whole against each error. Their wording has to match what
// util::too_long builds, "<Field> is too long (at most N characters)", as the last test checks
// with "Symbol" and 2.
constexpr const char* kTitleText = "Title is too long (at most 200 characters)";
constexpr const char* kDescriptionText = "Description is too long (at most 2000 characters)";
constexpr const char* kSymbolText = "Symbol is too long (at most 32 characters)";

// `n` characters of two bytes each, so a byte count would misjudge them.
std::string chars(std::size_t n) {
  std::string s;
  // "é" is two bytes in UTF-8, so chars(200) is 400 bytes. A limit counted in bytes would refuse
  // it, while one counted in characters accepts it.
  for (std::size_t i = 0; i < n; ++i) s += "é";
  return s;
}

// On an error answer this records a non-fatal failure that shows the error text, then yields a
// default Json so the test can go on.
Json ok(const testing::InvokeResult& r) {
  EXPECT_TRUE(r.answer.has_value()) << (r.answer ? "" : r.answer.error());
  return r.answer.value_or(Json());
}

// Reads column 0 of the first row as an integer. Each value() call expects success, so the query
// must return at least one row.
std::int64_t count(sqlite::Connection& conn, const std::string& sql) {
  auto rows = conn.query(sql).value();
  return rows.next().value()->get_int64(0).value();
}

TEST(TextLimits, LongTitlesAndSymbolsAreRefusedEverywhere) {
  testing::TempDb db;
  db.use_in_session();
  session::set_rpc_url("http://127.0.0.1:9");

  // The stored rows sit exactly at each limit: 200 title characters, 2000 description characters
  // and, below, 32 symbol characters. This proves the limit itself is accepted and provides the
  // ids used by the save and update cases.
  const std::string box_id =
      ok(invoke("wallet_box_create", Json{{"title", chars(200)}, {"description", chars(2000)}}))["id"];
  const std::string wallet_id =
      ok(invoke("wallet_create", Json{{"boxId", box_id}, {"title", chars(200)}, {"description", chars(2000)}}))["id"];
  const std::string mint_address = solana::Keypair::generate().pubkey().to_base58();
  // mint_create answers with the id itself, not with an object holding "id".
  const std::string mint_id =
      ok(invoke("mint_create", Json{{"symbol", chars(32)}, {"address", mint_address}, {"decimals", 6}}));
  const std::string pubkey = solana::Keypair::generate().pubkey().to_base58();
  const std::string secret(solana::Keypair::generate().to_base58().reveal());

  // Each value is one character over its limit: 201, 33 and 2001 characters, which is 402, 66 and
  // 4002 bytes.
  const std::string title = chars(201);
  const std::string symbol = chars(33);
  const std::string description = chars(2001);
  const std::string phrase =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  // Apart from the one over-long field, every case is an acceptable request. Title cases pass an
  // empty description, and description cases pass a short title, so only one field can cause the
  // refusal and its own text is expected.
  const struct {
    const char* command;
    Json args;
    const char* text;
  } cases[] = {
      {"wallet_box_create", {{"title", title}, {"description", ""}}, kTitleText},
      {"wallet_box_save", {{"id", box_id}, {"title", title}, {"description", ""}}, kTitleText},
      {"wallet_create", {{"boxId", box_id}, {"title", title}, {"description", ""}}, kTitleText},
      {"wallet_import_with_secret",
       {{"boxId", box_id}, {"title", title}, {"description", ""}, {"base58Secret", secret}},
       kTitleText},
      {"wallet_create_watch_only",
       {{"boxId", box_id}, {"title", title}, {"description", ""}, {"publicKey", pubkey}},
       kTitleText},
      {"wallet_save", {{"id", wallet_id}, {"title", title}, {"description", ""}}, kTitleText},
      {"import_box_from_seed_cmd",
       {{"payload", {{"title", title}, {"description", ""}, {"seedPhrase", phrase}}}},
       kTitleText},
      {"wallet_box_create", {{"title", "B"}, {"description", description}}, kDescriptionText},
      {"wallet_box_save", {{"id", box_id}, {"title", "B"}, {"description", description}}, kDescriptionText},
      {"wallet_create", {{"boxId", box_id}, {"title", "W"}, {"description", description}}, kDescriptionText},
      {"wallet_import_with_secret",
       {{"boxId", box_id}, {"title", "W"}, {"description", description}, {"base58Secret", secret}},
       kDescriptionText},
      {"wallet_create_watch_only",
       {{"boxId", box_id}, {"title", "W"}, {"description", description}, {"publicKey", pubkey}},
       kDescriptionText},
      {"wallet_save", {{"id", wallet_id}, {"title", "W"}, {"description", description}}, kDescriptionText},
      {"import_box_from_seed_cmd",
       {{"payload", {{"title", "B"}, {"description", description}, {"seedPhrase", phrase}}}},
       kDescriptionText},
      {"mint_create", {{"symbol", symbol}, {"address", "addr2"}, {"decimals", 6}}, kSymbolText},
      {"mint_update", {{"id", mint_id}, {"symbol", symbol}, {"address", mint_address}, {"decimals", 6}}, kSymbolText},
  };
  // ASSERT stops at the first case that succeeds, because reading error() from a successful answer
  // would not be valid.
  for (const auto& c : cases) {
    auto answer = invoke(c.command, c.args).answer;
    ASSERT_FALSE(answer) << c.command;
    EXPECT_EQ(answer.error(), c.text) << c.command;
  }

  // Nothing was stored or changed by the refused calls.
  auto& conn = *db.conn();
  // Had any refused create gone through, a count here would exceed one.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM boxes"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM wallets"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM mints"), 1);
  // The saved rows still hold their at-limit texts, so the refused saves and the refused update
  // changed nothing.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM boxes WHERE title = '" + chars(200) + "'"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM boxes WHERE description = '" + chars(2000) + "'"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM wallets WHERE title = '" + chars(200) + "'"), 1);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM mints WHERE symbol = '" + chars(32) + "'"), 1);

  // An import skips such a row with the same text and takes the others.
  conn.execute("INSERT INTO config (key, value) VALUES ('cluster', 'devnet')").value();
  // The first row has a 33-character symbol, and the second row is valid with a fresh address.
  Json rows = Json::array(
      {Json{{"symbol", symbol}, {"address", "addr3"}, {"decimals", 0}},
       Json{{"symbol", "OK"}, {"address", solana::Keypair::generate().pubkey().to_base58()}, {"decimals", 0}}});
  auto imported =
      ok(invoke("mint_import_json", Json{{"payload", Json{{"version", 1}, {"cluster", "devnet"}, {"mints", rows}}}}));
  // The over-long row is counted as skipped, and its refusal text appears once in errors. The
  // valid row is still inserted.
  EXPECT_EQ(imported, (Json{{"inserted", 1}, {"skipped", 1}, {"errors", Json::array({kSymbolText})}}));
}

// A limit is checked once every argument has been read: a request that also lacks one gets the
// argument reader's text, not the limit's.
TEST(TextLimits, MissingArgumentsAreReportedBeforeLimits) {
  // Every case breaks an argument rule and also carries an over-long title or symbol. The answer
  // must come from the argument reader, which proves the limit is only checked after every
  // argument has been read.
  testing::TempDb db;
  db.use_in_session();
  const std::string title = chars(201);
  const struct {
    const char* command;
    Json args;
    // nullptr marks the wrong-type case, where only the "invalid args `" prefix is checked.
    const char* missing;
  } cases[] = {
      {"wallet_create_watch_only", {{"boxId", "b"}, {"title", title}, {"description", ""}}, "publicKey"},
      {"wallet_import_with_secret", {{"boxId", "b"}, {"title", title}, {"description", ""}}, "base58Secret"},
      {"wallet_create",
       {{"boxId", "b"}, {"title", title}, {"description", ""}, {"keyScheme", 7}},
       nullptr},  // a wrong type
      {"mint_create", {{"symbol", chars(33)}, {"address", "a"}}, "decimals"},
      {"mint_update", {{"id", "m"}, {"symbol", chars(33)}, {"decimals", 6}}, "address"},
  };
  for (const auto& c : cases) {
    auto answer = invoke(c.command, c.args).answer;
    ASSERT_FALSE(answer) << c.command;
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(answer.error().rfind("invalid args `", 0), 0u) << c.command << ": " << answer.error();
    if (c.missing != nullptr)
      EXPECT_NE(answer.error().find(std::string("missing required key ") + c.missing), std::string::npos)
          << c.command << ": " << answer.error();
  }
}

// Each case gives the text, the maximum, and whether it is refused. "" at 0 is accepted and "a" at
// 0 is refused. 200 ASCII characters and 200 two-byte characters are both accepted at 200. "日本語"
// is 3 characters in 9 bytes, so it passes at 3, and one more character pushes it over.
TEST(TextLimits, CountsCharactersNotBytes) {
  const struct {
    std::string text;
    std::size_t max;
    bool refused;
  } cases[] = {
      {"", 0, false},           {"a", 0, true},          {std::string(200, 'a'), 200, false},
      {chars(200), 200, false}, {chars(201), 200, true}, {"日本語", 3, false},
      {"日本語x", 3, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::too_long("Title", c.text, c.max).has_value(), c.refused) << c.text << " / " << c.max;
  EXPECT_EQ(util::too_long("Symbol", "abc", 2), "Symbol is too long (at most 2 characters)");
}

}  // namespace
}  // namespace halvek
