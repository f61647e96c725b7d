// The history listing through the real command table.
#include <gtest/gtest.h>

#include "domains/transaction/db.hpp"
#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek::transaction {
namespace {

using testing::invoke;
using testing::TempDb;

TransactionWrite sample(std::string_view tx_id, std::string_view watched, std::int64_t timestamp) {
  TransactionWrite w;
  w.tx_id = tx_id;
  w.watched_address = watched;
  w.mint = "SOL";
  w.symbol = "SOL";
  w.network = "solana";
  w.direction = "out";
  w.status = "success";
  w.amount = 1000000000;
  w.network_fee = 0;
  w.provider_fee = 150000;
  w.native_fee_symbol = "SOL";
  w.token_decimals = 9;
  w.from_address = watched;
  w.to_address = "recipient";
  w.timestamp = timestamp;
  w.internal = false;
  w.note = "first";
  w.cluster = "devnet";
  return w;
}

TEST(ListTransactionsCommand, DefaultsToTwoHundredRows) {
  TempDb db;
  db.use_in_session();
  TransactionDb txs(db.conn());
  std::vector<std::string> ids;
  for (int i = 0; i < 201; ++i) ids.push_back("sig" + std::to_string(i));
  // One transaction around the setup keeps it from syncing the file 201 times.
  ASSERT_TRUE(db.conn()->execute("BEGIN;"));
  for (int i = 0; i < 201; ++i) ASSERT_TRUE(txs.upsert_transaction(sample(ids[i], "w", i)));
  ASSERT_TRUE(db.conn()->execute("COMMIT;"));

  for (const Json& args : {Json::object(), Json{{"limit", nullptr}, {"offset", nullptr}}}) {
    auto result = invoke("list_transactions", args);
    ASSERT_TRUE(result.answer) << result.answer.error();
    ASSERT_EQ(result.answer->size(), 200u);
    EXPECT_EQ((*result.answer)[0]["tx_id"], "sig200");
    EXPECT_EQ((*result.answer)[199]["tx_id"], "sig1");
  }
  auto page = invoke("list_transactions", Json{{"limit", 1}, {"offset", 200}});
  ASSERT_TRUE(page.answer) << page.answer.error();
  ASSERT_EQ(page.answer->size(), 1u);
  EXPECT_EQ((*page.answer)[0]["tx_id"], "sig0");
}

TEST(ListTransactionsCommand, SealedDatabaseAnswersTheSessionText) {
  session::logout();
  auto result = invoke("list_transactions", Json::object());
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "This App hasn't been unsealed yet. ??????");
}

}  // namespace
}  // namespace halvek::transaction
