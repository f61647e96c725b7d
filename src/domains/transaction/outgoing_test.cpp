/*
 * Tests for log_outgoing against a temporary session database. A transfer is stored as one row
 * whose fields come from the transfer, alongside fixed values: network "solana", direction "out",
 * status "success", fee symbol "SOL", network fee 0, not internal, no raw data. A second write
 * with the same signature and sender replaces that row rather than adding one. A failed write, or
 * a missing connection, only prints a warning naming the command.
 */
#include "domains/transaction/outgoing.hpp"

#include <gtest/gtest.h>

#include "session/session.hpp"
#include "support/temp_db.hpp"

namespace halvek::transaction {
namespace {

// A transfer with fixed values that differ only in the note, so every call writes the same key.
OutgoingTransfer sample(std::optional<std::string_view> note) {
  OutgoingTransfer t;
  t.signature = "sig";
  t.sender = "sender";
  t.recipient = "recipient";
  t.mint = "mint";
  t.symbol = "TKN";
  t.amount = 1234;
  t.provider_fee = 5;
  t.decimals = 6;
  t.timestamp = 1700000000;
  t.note = note;
  t.cluster = "devnet";
  return t;
}

TEST(OutgoingTransfer, WritesOneOutgoingRowWithTheFixedFields) {
  testing::TempDb db;
  db.use_in_session();
  // The first write has no note; the second, with "rent", must leave a single row whose note is
  // "rent" (checked at column 17).
  log_outgoing("cmd", sample(std::nullopt), db.conn());
  log_outgoing("cmd", sample("rent"), db.conn());  // same key: the note is replaced

  // The columns in the order the checks index them; "raw_data IS NULL" reads back as the integer 1
  // at index 16 when no raw data was stored.
  auto rows = db.conn()->query(
      "SELECT tx_id, watched_address, mint, symbol, network, direction, status, amount, network_fee, provider_fee, "
      "native_fee_symbol, token_decimals, from_address, to_address, timestamp, internal, raw_data IS NULL, note, "
      "cluster FROM transactions;");
  ASSERT_TRUE(rows);
  auto row = rows->next();
  ASSERT_TRUE(row && *row);
  const auto& r = **row;
  // The first seven columns are text: tx_id is the signature, watched_address is the sender, then
  // mint, symbol and the fixed network, direction and status.
  const char* texts[] = {"sig", "sender", "mint", "TKN", "solana", "out", "success"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(*r.get_text(i), texts[i]) << i;
  EXPECT_EQ(*r.get_int64(7), 1234);
  // The transfer sets no network fee, and the row stores 0.
  EXPECT_EQ(*r.get_int64(8), 0);
  EXPECT_EQ(*r.get_int64(9), 5);
  EXPECT_EQ(*r.get_text(10), "SOL");
  EXPECT_EQ(*r.get_int64(11), 6);
  EXPECT_EQ(*r.get_text(12), "sender");
  EXPECT_EQ(*r.get_text(13), "recipient");
  EXPECT_EQ(*r.get_int64(14), 1700000000);
  EXPECT_EQ(*r.get_int64(15), 0);
  EXPECT_EQ(*r.get_int64(16), 1);
  EXPECT_EQ(*r.get_text(17), "rent");
  EXPECT_EQ(*r.get_text(18), "devnet");
  // A second next() gives an empty optional rather than an error, so exactly one row exists.
  auto more = rows->next();
  ASSERT_TRUE(more);
  EXPECT_FALSE(more->has_value());
}

TEST(OutgoingTransfer, AFailedWriteOnlyWarnsWithTheCommandsName) {
  testing::TempDb db;
  db.use_in_session();
  // With the table gone, the insert itself fails, and the warning carries SQLite's own text after
  // the command's name.
  ASSERT_TRUE(db.conn()->execute("DROP TABLE transactions;"));
  ::testing::internal::CaptureStderr();
  log_outgoing("some_command", sample(std::nullopt), db.conn());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: some_command DB log failed: SQLite failure: `no such table: transactions`\n");

  ::testing::internal::CaptureStderr();
  // A null connection is reported as "skipped" rather than "failed", and no write is tried.
  log_outgoing("some_command", sample(std::nullopt), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: some_command DB log skipped: TransactionManager::new() failed\n");
}

}  // namespace
}  // namespace halvek::transaction
