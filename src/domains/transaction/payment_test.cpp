/*
 * Tests the payment history rows against a temporary database and a fake RPC node. log_pending
 * stores the blockhash, and a later log_outgoing turns the same row into success. Each kind of
 * send failure leaves the expected status and raw data, or no row. settle_pending decides only
 * what the node's answers allow and searches the node's history. With nothing pending, no call is
 * made at all.
 */
#include "domains/transaction/payment.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/solana/keypair.hpp"
#include "support/fake_rpc.hpp"
#include "support/temp_db.hpp"

namespace halvek::transaction {
namespace {

using json::Json;
using testing::FakeRpc;
using testing::RpcReply;
using namespace std::chrono_literals;

// The signature parses as one (settle_pending skips rows whose tx_id does not), and each instance
// gets a freshly generated sender public key.
struct Signed {
  std::string signature = solana::Signature(solana::Signature::Bytes{7}).to_base58();
  std::string sender = solana::Keypair::generate().pubkey().to_base58();
};

OutgoingTransfer payment(const Signed& s, std::optional<std::string_view> note = "rent") {
  OutgoingTransfer t;
  t.signature = s.signature;
  t.sender = s.sender;
  t.recipient = "recipient";
  t.mint = "SOL";
  t.symbol = "SOL";
  t.amount = 400000000;
  t.provider_fee = 150000;
  t.decimals = 9;
  t.timestamp = 1700000000;
  t.note = note;
  t.cluster = "devnet";
  return t;
}

// The fake node's current blockhash with a last valid block height of 300, which shows up in the
// stored raw_data.
solana::LatestBlockhash blockhash_of(const FakeRpc& rpc) { return {rpc.blockhash(), 300}; }

// Lists up to 100 rows from offset 0. A listing error fails the test and gives an empty list, so
// the caller's size checks fail instead of reading a missing value.
std::vector<TransactionRow> rows(const testing::TempDb& db) {
  auto listed = TransactionDb(db.conn()).list_transactions(100, 0);
  EXPECT_TRUE(listed) << listed.error();
  return listed.value_or(std::vector<TransactionRow>{});
}

// A signature status as the node returns it: slot 5, confirmations null when not given, err null
// for success, and a level such as "finalized" or "confirmed".
Json status(std::optional<std::uint64_t> confirmations, const char* level, Json err = nullptr) {
  return {{"slot", 5},
          {"confirmations", confirmations ? Json(*confirmations) : Json(nullptr)},
          {"err", err},
          {"confirmationStatus", level}};
}

// The confirmed write lands on the pending row's key: still one row, raw_data cleared, note kept.
TEST(PaymentRecord, APendingRowCarriesItsBlockhashAndKeepsTheNoteWhenItSucceeds) {
  testing::TempDb db;
  FakeRpc rpc;
  const Signed s;
  log_pending("cmd", payment(s), blockhash_of(rpc), db.conn());
  auto listed = rows(db);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].status, "pending");
  EXPECT_EQ(listed[0].note, "rent");
  EXPECT_EQ(listed[0].raw_data, R"({"blockhash":")" + rpc.blockhash().to_base58() + R"(","lastValidBlockHeight":300})");

  log_outgoing("cmd", payment(s), db.conn());  // the confirmed transfer's own row
  listed = rows(db);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].status, "success");
  EXPECT_EQ(listed[0].raw_data, std::nullopt);
  EXPECT_EQ(listed[0].note, "rent");
}

TEST(PaymentRecord, AFailedSendLeavesWhatItMeans) {
  struct Case {
    const char* name;
    solana::SendStage stage;
    solana::ErrorKind kind;
    std::optional<std::string> status;  // none: no row
    std::optional<std::string> raw_data;
  };
  // A marker, not a stored value: a case that carries it expects raw_data to be unchanged from the
  // pending row's.
  const std::string pending_data = "(pending)";
  const Case cases[] = {
      {"landed with an error", solana::SendStage::Send, solana::ErrorKind::TransactionFailed, "failed",
       R"({"error":"Error processing Instruction 0: custom program error: 0x1"})"},
      {"expired unseen", solana::SendStage::Send, solana::ErrorKind::Unconfirmed, "expired", std::nullopt},
      {"outcome unknown", solana::SendStage::Send, solana::ErrorKind::OutcomeUnknown, "pending", pending_data},
      {"another signature answered", solana::SendStage::Send, solana::ErrorKind::SignatureMismatch, "pending",
       pending_data},
      {"preflight refused", solana::SendStage::Send, solana::ErrorKind::RpcResponse, std::nullopt, std::nullopt},
      {"never left", solana::SendStage::Send, solana::ErrorKind::Transport, std::nullopt, std::nullopt},
      {"4xx answer", solana::SendStage::Send, solana::ErrorKind::HttpStatus, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDb db;
    FakeRpc rpc;
    const Signed s;
    log_pending("cmd", payment(s), blockhash_of(rpc), db.conn());
    // Captured before the failure is logged, to compare against for the cases that leave the row
    // pending.
    const std::string pending_raw = *rows(db).at(0).raw_data;
    const solana::SendFailure failure{
        c.stage, solana::make_error(c.kind, "Error processing Instruction 0: custom program error: 0x1")};
    log_send_failure("cmd", s.signature, s.sender, failure, db.conn());
    auto listed = rows(db);
    // Refused, never sent, or answered with an HTTP error: the pending row is deleted.
    if (!c.status) {
      EXPECT_TRUE(listed.empty());
      continue;
    }
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].status, *c.status);
    EXPECT_EQ(listed[0].raw_data, c.raw_data == pending_data ? std::optional(pending_raw) : c.raw_data);
    EXPECT_EQ(listed[0].note, "rent");
  }
}

TEST(PaymentRecord, SettlingAsksTheChainAndDecidesOnlyWhatItKnows) {
  // An instruction error in the node's shape; settling renders it as the "failed" case's expected
  // cause text.
  const Json custom1 = {{"InstructionError", Json::array({0, {{"Custom", 1}}})}};
  struct Case {
    const char* name;
    std::function<void(FakeRpc&)> script;
    std::string status;  // after settling
    std::optional<std::string> cause;
  };
  const Case cases[] = {
      {"finalized",
       [](FakeRpc& f) {
         f.on_result("getSignatureStatuses", FakeRpc::with_context(Json::array({status(std::nullopt, "finalized")})));
       },
       "success", std::nullopt},
      {"landed with an error",
       [&](FakeRpc& f) {
         f.on_result("getSignatureStatuses",
                     FakeRpc::with_context(Json::array({status(std::nullopt, "finalized", custom1)})));
       },
       "failed", R"({"error":"Error processing Instruction 0: custom program error: 0x1"})"},
      {"landed, not final yet",
       [](FakeRpc& f) {
         f.on_result("getSignatureStatuses", FakeRpc::with_context(Json::array({status(2, "confirmed")})));
       },
       "pending", std::nullopt},
      {"unseen, blockhash still valid (a stalled chain)",
       [](FakeRpc& f) { f.on_result("getSignatureStatuses", FakeRpc::with_context(Json::array({nullptr}))); },
       "pending", std::nullopt},
      {"unseen, blockhash gone",
       [](FakeRpc& f) {
         f.on_result("getSignatureStatuses", FakeRpc::with_context(Json::array({nullptr})));
         f.set_blockhash_valid(false);
       },
       "expired", std::nullopt},
      {"the node is away",
       [](FakeRpc& f) { f.on("getSignatureStatuses", [](const Json&) { return RpcReply::http(503); }); }, "pending",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDb db;
    FakeRpc rpc;
    c.script(rpc);
    const Signed s;
    log_pending("cmd", payment(s), blockhash_of(rpc), db.conn());
    // With no rate-limit retries, the 503 of "the node is away" fails the first status call, and
    // the row stays pending.
    const solana::RpcClient client(rpc.url(), solana::RpcClientOptions{.timeout = 2s, .rate_limit_retries = 0});
    auto settled = settle_pending(client, TransactionDb(db.conn()));
    ASSERT_TRUE(settled) << settled.error();
    // Any case whose final status is not "pending" must appear once in settled and not in pending.
    const bool decided = c.status != "pending";
    EXPECT_EQ(settled->settled.size(), decided ? 1u : 0u);
    EXPECT_EQ(settled->pending.size(), decided ? 0u : 1u);
    if (decided) {
      EXPECT_EQ(settled->settled[0].status, c.status);
      EXPECT_EQ(settled->settled[0].raw_data, c.cause);
    }
    auto listed = rows(db);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].status, c.status);
    EXPECT_EQ(listed[0].note, "rent");
    if (decided) {
      EXPECT_EQ(listed[0].raw_data, c.cause);
    }
    // The history of the node is searched: a payment older than its recent cache is found too.
    const auto asked = rpc.calls("getSignatureStatuses");
    ASSERT_FALSE(asked.empty());
    // The parameters are the one-signature list and searchTransactionHistory true.
    EXPECT_EQ(json::dump(asked[0].params), R"([[")" + s.signature + R"("],{"searchTransactionHistory":true}])");
  }
}

// A row written directly as "success" is never listed as pending, so no RPC call of any kind is
// made.
TEST(PaymentRecord, NothingPendingAsksNothing) {
  testing::TempDb db;
  FakeRpc rpc;
  const Signed s;
  log_outgoing("cmd", payment(s), db.conn());
  const solana::RpcClient client(rpc.url());
  auto settled = settle_pending(client, TransactionDb(db.conn()));
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->pending.empty());
  EXPECT_TRUE(settled->settled.empty());
  EXPECT_TRUE(rpc.calls().empty());
}

}  // namespace
}  // namespace halvek::transaction
