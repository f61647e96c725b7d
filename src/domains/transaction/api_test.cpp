// The history listing through the real command table.
#include <gtest/gtest.h>

#include "domains/transaction/db.hpp"
#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"
#include "support/transaction_fixtures.hpp"

namespace halvek::transaction {
namespace {

using testing::invoke;
using testing::sample_transaction;
using testing::TempDb;

// Timestamps 0 to 200 make sig200 the newest and sig0 the oldest, so the default 200 rows run from
// sig200 down to sig1.
TEST(ListTransactionsCommand, DefaultsToTwoHundredRows) {
  TempDb db;
  db.use_in_session();
  TransactionDb txs(db.conn());
  std::vector<std::string> ids;
  for (int i = 0; i < 201; ++i) ids.push_back("sig" + std::to_string(i));
  // One transaction around the setup keeps it from syncing the file 201 times.
  ASSERT_TRUE(db.conn()->execute("BEGIN;"));
  for (int i = 0; i < 201; ++i) ASSERT_TRUE(txs.upsert_transaction(sample_transaction(ids[i], "w", i)));
  ASSERT_TRUE(db.conn()->execute("COMMIT;"));

  // An empty object and explicit nulls both fall back to the defaults.
  for (const Json& args : {Json::object(), Json{{"limit", nullptr}, {"offset", nullptr}}}) {
    auto result = invoke("list_transactions", args);
    ASSERT_TRUE(result.answer) << result.answer.error();
    ASSERT_EQ(result.answer->size(), 200u);
    EXPECT_EQ((*result.answer)[0]["tx_id"], "sig200");
    EXPECT_EQ((*result.answer)[199]["tx_id"], "sig1");
  }
  // Offset 200 skips the first page, leaving only sig0.
  auto page = invoke("list_transactions", Json{{"limit", 1}, {"offset", 200}});
  ASSERT_TRUE(page.answer) << page.answer.error();
  ASSERT_EQ(page.answer->size(), 1u);
  EXPECT_EQ((*page.answer)[0]["tx_id"], "sig0");
}

TEST(ListTransactionsCommand, SealedDatabaseAnswersTheSessionText) {
  // With the session logged out, session::connection() fails and the command answers that
  // failure's text, not a listing.
  session::logout();
  auto result = invoke("list_transactions", Json::object());
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "This App hasn't been unsealed yet. ??????");
}

}  // namespace
}  // namespace halvek::transaction
