/*
 * Checks TransactionDb against a fresh temporary database: what a repeated key overwrites, how
 * limit and offset page the newest-first listing, the exact JSON of one row, and how an unreadable
 * row fails the whole listing. The rows come from sample_transaction, whose third argument is the
 * timestamp, with the sample's other values checked in the expectations below.
 */
#include "domains/transaction/db.hpp"

#include <gtest/gtest.h>

#include "support/temp_db.hpp"
#include "support/transaction_fixtures.hpp"

namespace halvek::transaction {
namespace {

using testing::sample_transaction;
using testing::TempDb;

// Reads the one COUNT(*) row with no checks; it is used only right after successful writes.
std::int64_t count_rows(sqlite::Connection& conn) {
  auto rows = conn.query("SELECT COUNT(*) FROM transactions;");
  auto row = rows->next();
  return *(*row)->get_int64(0);
}

TEST(TransactionDb, SecondWriteOfTheSameKeyChangesOnlyTheLaterColumns) {
  TempDb db;
  TransactionDb txs(db.conn());
  ASSERT_TRUE(txs.upsert_transaction(sample_transaction("sig1", "sender", 100)));
  // Pin created_at so that the second write visibly keeps the first one's.
  ASSERT_TRUE(db.conn()->execute("UPDATE transactions SET created_at = 7;"));

  // Changes columns on both sides of the conflict clause: status, cluster, raw_data and note
  // should follow; amount, fees, mint, symbol and to_address should not.
  TransactionWrite second = sample_transaction("sig1", "sender", 200);
  second.status = "failed";
  second.cluster = "mainnet-beta";
  second.raw_data = "{}";
  second.note = std::nullopt;
  second.amount = 5;
  second.provider_fee = 1;
  second.mint = "OTHER";
  second.symbol = "OTH";
  second.to_address = "elsewhere";
  ASSERT_TRUE(txs.upsert_transaction(second));

  auto rows = txs.list_transactions(200, 0);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const TransactionRow& r = rows->front();
  EXPECT_EQ(r.status, "failed");
  EXPECT_EQ(r.timestamp, 200);
  EXPECT_EQ(r.cluster, "mainnet-beta");
  EXPECT_EQ(r.raw_data, "{}");
  EXPECT_EQ(r.note, std::nullopt);
  // These are the first write's values; the second write's 5, 1, "OTHER", "OTH" and "elsewhere"
  // were dropped.
  EXPECT_EQ(r.amount, 1000000000);
  EXPECT_EQ(r.provider_fee, 150000);
  EXPECT_EQ(r.mint, "SOL");
  EXPECT_EQ(r.symbol, "SOL");
  EXPECT_EQ(r.to_address, "recipient");
  // created_at is not in the update list, so the pinned 7 survives.
  EXPECT_EQ(r.created_at, 7);

  // The same signature seen from another address is a row of its own.
  ASSERT_TRUE(txs.upsert_transaction(sample_transaction("sig1", "other", 300)));
  EXPECT_EQ(count_rows(*db.conn()), 2);
}

TEST(TransactionDb, ListingPagesNewestFirst) {
  TempDb db;
  TransactionDb txs(db.conn());
  ASSERT_TRUE(txs.upsert_transaction(sample_transaction("a", "w", 10)));
  ASSERT_TRUE(txs.upsert_transaction(sample_transaction("b", "w", 30)));
  ASSERT_TRUE(txs.upsert_transaction(sample_transaction("c", "w", 20)));

  struct Case {
    std::uint32_t limit, offset;
    std::vector<std::string> ids;
  };
  // Timestamps 10, 30, 20 list as b, c, a; a zero limit or an offset at or past the count answers
  // an empty list, not an error.
  const Case cases[] = {
      {200, 0, {"b", "c", "a"}}, {2, 0, {"b", "c"}}, {2, 1, {"c", "a"}}, {0, 0, {}}, {5, 3, {}}, {5, 100, {}},
  };
  for (const auto& c : cases) {
    auto rows = txs.list_transactions(c.limit, c.offset);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> ids;
    for (const auto& r : *rows) ids.push_back(r.tx_id);
    EXPECT_EQ(ids, c.ids) << "limit " << c.limit << " offset " << c.offset;
  }
}

TEST(TransactionDb, RowJsonHasEveryKeyInColumnOrder) {
  TempDb db;
  TransactionDb txs(db.conn());
  TransactionWrite w = sample_transaction("sig", "sender", 42);
  // A null native_fee_symbol prints as null while an empty note stays "", so NULL and empty text
  // remain distinct.
  w.native_fee_symbol = std::nullopt;
  w.note = "";
  ASSERT_TRUE(txs.upsert_transaction(w));
  ASSERT_TRUE(db.conn()->execute("UPDATE transactions SET created_at = 41;"));

  auto rows = txs.list_transactions(1, 0);
  ASSERT_TRUE(rows) << rows.error();
  // Every column appears as a key, in the select order of the listing, nulls included.
  const std::string want =
      R"({"tx_id":"sig","watched_address":"sender","mint":"SOL","symbol":"SOL","network":"solana",)"
      R"("direction":"out","status":"success","amount":1000000000,"network_fee":0,"provider_fee":150000,)"
      R"("native_fee_symbol":null,"token_decimals":9,"from_address":"sender","to_address":"recipient",)"
      R"("timestamp":42,"created_at":41,"slot":null,"confirmations":null,"block_height":null,)"
      R"("internal":false,"raw_data":null,"note":"","cluster":"devnet"})";
  EXPECT_EQ(json::dump(Json(rows->front())), want);
  // A listing moves its rows into the answer: the same text.
  TransactionRow spent = rows->front();
  EXPECT_EQ(json::dump(Json(std::move(spent))), want);
}

TEST(TransactionDb, UnreadableRowsFailTheWholeListing) {
  struct Case {
    const char* name;
    const char* sql;
    const char* text;
  };
  // Each case breaks only row b while row a stays valid, and each answers the error text alone,
  // not the good row.
  const Case cases[] = {
      {"internal NULL", "UPDATE transactions SET internal = NULL WHERE tx_id = 'b';", "Null value"},
      {"tx_id NULL", "UPDATE transactions SET tx_id = NULL WHERE tx_id = 'b';", "Null value"},
      {"amount as text", "UPDATE transactions SET amount = 'many' WHERE tx_id = 'b';",
       "Invalid column type at index 7: expected integer, found text"},
  };
  for (const auto& c : cases) {
    // A fresh database per case, so one case's damaged row cannot reach the next case.
    TempDb db;
    TransactionDb txs(db.conn());
    ASSERT_TRUE(txs.upsert_transaction(sample_transaction("a", "w", 2)));
    ASSERT_TRUE(txs.upsert_transaction(sample_transaction("b", "w", 1)));
    ASSERT_TRUE(db.conn()->execute(c.sql)) << c.name;
    auto rows = txs.list_transactions(200, 0);
    ASSERT_FALSE(rows) << c.name;
    EXPECT_EQ(rows.error(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace halvek::transaction
