// Payments through the windowless driver on the local chain, behind a proxy that loses the
// answer after the chain got the transaction: the answer and the history say what the chain did,
// and nothing is paid twice.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/json/json.hpp"
#include "platform/solana/keypair.hpp"
#include "support/driver_process.hpp"
#include "support/litesvm_peer.hpp"
#include "support/node_process.hpp"
#include "support/recording_app.hpp"

namespace halvek::testing {
namespace {

using json::Json;
using namespace std::chrono_literals;

// A 0.4 SOL payment is 400,000,000 lamports; the recipient gets that less this fee, which goes to
// fee_receiver.
constexpr std::uint64_t kFee = 150000;
const std::string kNativeMint = "So11111111111111111111111111111111111111112";

// The fault proxy in front of the chain.
struct FaultProxy {
  std::optional<NodeProcess> process;
  std::string url;

  // Spawns the proxy in front of upstream and waits, within the 30000 bound, for its first line
  // "PORT=<n>". On any failure process stays empty and url stays blank, which SetUp asserts.
  explicit FaultProxy(const std::string& upstream) {
    auto p = NodeProcess::spawn("fault-proxy.mjs", {upstream});
    if (!p) return;
    auto line = p->read_line(30000);
    if (!line || !line->starts_with("PORT=")) return;
    url = "http://127.0.0.1:" + line->substr(5) + "/";
    // process is set last, only once the port is known, so a running proxy always has a url.
    process.emplace(std::move(*p));
  }
  Json call(const std::string& method, Json params = Json::array()) const {
    // The proxy's control methods use the same JSON-RPC client as chain calls. A failure is
    // reported as a test failure, and the call returns null.
    auto r = solana::RpcClient(url).call(method, std::move(params));
    EXPECT_TRUE(r) << method << ": " << (r ? "" : r.error().message);
    return r.value_or(Json(nullptr));
  }
  // ms gives a duration for faults that take one; it is 0 otherwise.
  void fault(const std::string& name, int ms = 0) const { call("proxy_fault", Json::array({name, ms})); }
  // The number of transactions the proxy forwarded to the chain, used to show that nothing was
  // sent twice.
  std::uint64_t sends() const { return call("proxy_stats")["sends"].get<std::uint64_t>(); }
};

class PaymentOutcome : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVEK_REQUIRE_LITESVM(peer);
    ASSERT_TRUE(proxy.process) << "fault proxy did not start";
    write_store(store.path(), (dbs.path() / "vault.db").string());
    // The 3000 ms confirm deadline is what the "not confirmed in 3 seconds" text below reflects,
    // and it keeps the stalled cases short.
    driver.emplace(store.path(), DriverProcess::Options{.extra_args = {"--fee-receiver", fee_receiver.to_base58(),
                                                                       "--confirm-deadline-ms", "3000"}});
    // err_of gives "(ok) " plus the dump on success, so each set-up step expects the exact ok
    // answer and shows the error text otherwise.
    ASSERT_EQ(err_of(driver->call(
                  request("db_init_with_encryption_key_cmd", {{"encryptionKey", "k"}, {"cluster", "devnet"}}))),
              "(ok) {\"ok\":null}");
    ASSERT_EQ(err_of(driver->call(request("unseal_database_with_encryption_key", {{"encryptionKey", "k"}}))),
              "(ok) {\"ok\":null}");
    // Every chain call from the driver now goes through the proxy, so the faults below apply to
    // it.
    ASSERT_EQ(err_of(driver->call(request("set_rpc_url_cmd", {{"url", proxy.url}}))), "(ok) {\"ok\":null}");
    auto box = driver->call(request("wallet_box_create", {{"title", "b"}, {"description", ""}}));
    ASSERT_TRUE(box && box->contains("ok")) << err_of(box);
    auto wallet = driver->call(request("wallet_import_with_secret", {{"boxId", (*box)["ok"]["id"]},
                                                                     {"title", "sender"},
                                                                     {"description", ""},
                                                                     {"base58Secret", sender.to_base58().reveal()}}));
    ASSERT_TRUE(wallet && wallet->contains("ok")) << err_of(wallet);
    sender_id = (*wallet)["ok"]["id"].get<std::string>();
    // The sender's airdrop must land before any test pays from it.
    peer.airdrop(sender.pubkey(), 10'000'000'000);
    peer.airdrop(fee_receiver, 1'000'000'000);  // an account already: the fee alone is below its rent
  }

  Json pay_sol(const solana::Pubkey& to, double sol) {
    // The call's result is dereferenced directly, so the test relies on the driver answering each
    // request.
    return *driver->call(
        request("transfer_sol_to_sol",
                {{"senderWalletId", sender_id}, {"recipientPubkey", to.to_base58()}, {"amountSol", sol}}));
  }
  std::vector<Json> history() {
    auto rows = driver->call(request("list_transactions"));
    EXPECT_TRUE(rows && rows->contains("ok")) << err_of(rows);
    return rows ? (*rows)["ok"].get<std::vector<Json>>() : std::vector<Json>{};
  }
  // Settles until nothing is pending, within a bound that holds on a loaded machine.
  Json settle_until_done() {
    Json settled = Json::array();
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      auto r = driver->call(request("transaction_settle_pending"));
      EXPECT_TRUE(r && r->contains("ok")) << err_of(r);
      if (!r || !r->contains("ok")) return settled;
      for (const auto& row : (*r)["ok"]["settled"]) settled.push_back(row);
      // The loop stops when nothing is pending or the 60 s bound has passed, and sleeps 200 ms
      // between rounds.
      if ((*r)["ok"]["pending"].empty() || std::chrono::steady_clock::now() > until) return settled;
      std::this_thread::sleep_for(200ms);
    }
  }

  LiteSvmPeer peer;
  // peer is declared before proxy because members are built in declaration order and proxy needs
  // peer.url().
  FaultProxy proxy{peer.url()};
  TempDir store, dbs;
  // This is optional because the driver can only start in SetUp, after the store file is written.
  std::optional<DriverProcess> driver;
  solana::Keypair sender = solana::Keypair::generate();
  solana::Pubkey fee_receiver = solana::Keypair::generate().pubkey();
  std::string sender_id;
};

TEST_F(PaymentOutcome, AConnectionDroppedAfterTheChainGotItIsASuccess) {
  const auto recipient = solana::Keypair::generate().pubkey();
  // The proxy forwards the transaction to the chain and then drops the connection without
  // returning the answer.
  proxy.fault("drop-after-forward");
  const Json answer = pay_sol(recipient, 0.4);
  ASSERT_TRUE(answer.contains("ok")) << json::dump(answer);
  EXPECT_EQ(peer.balance(recipient), 400'000'000u - kFee);
  EXPECT_EQ(proxy.sends(), 1u);  // sent once, never repeated behind our back
  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "success");
  // The history row carries the same signature as the answer.
  EXPECT_EQ(rows[0]["tx_id"], answer["ok"]["signature"]);
}

TEST_F(PaymentOutcome, AnEndpointThatDiesAfterReceivingLeavesAPendingPaymentThatSettles) {
  const auto recipient = solana::Keypair::generate().pubkey();
  // The proxy forwards the transaction and then stops answering for 5000 ms, which is longer than
  // the 3000 ms deadline.
  proxy.fault("die-after-receive", 5000);  // down for longer than the confirmation deadline
  const Json answer = pay_sol(recipient, 0.4);
  ASSERT_TRUE(answer.contains("err")) << json::dump(answer);
  const std::string text = answer["err"].get<std::string>();
  // The driver cannot see the outcome, so it reports the payment as possibly landing rather than
  // failed.
  EXPECT_NE(text.find(" may still land"), std::string::npos) << text;
  EXPECT_EQ(peer.balance(recipient), 400'000'000u - kFee);  // the money moved
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "pending");
  // The error text includes the pending transaction's id, so the user can look it up.
  EXPECT_NE(text.find(rows[0]["tx_id"].get<std::string>()), std::string::npos) << text;

  const Json settled = settle_until_done();
  ASSERT_EQ(settled.size(), 1u) << json::dump(settled);
  EXPECT_EQ(settled[0]["status"], "success");
  rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "success");
  // Once settled, the row keeps no raw_data.
  EXPECT_TRUE(rows[0]["raw_data"].is_null());
}

TEST_F(PaymentOutcome, AStalledChainIsMayStillLandAndTheLatePaymentSettles) {
  const auto recipient = solana::Keypair::generate().pubkey();
  // hold keeps the transaction at the proxy, unforwarded, until proxy_release.
  proxy.fault("hold");
  const Json answer = pay_sol(recipient, 0.4);
  ASSERT_TRUE(answer.contains("err")) << json::dump(answer);
  const std::string text = answer["err"].get<std::string>();
  EXPECT_NE(text.find("may still land: it was not confirmed in 3 seconds and its blockhash is still valid"),
            std::string::npos)
      << text;
  // While the payment may still land, the answer must not call it failed.
  EXPECT_EQ(text.find("failed"), std::string::npos) << text;
  EXPECT_EQ(peer.balance(recipient), 0u);
  // Still pending while the chain has not taken it.
  auto still = driver->call(request("transaction_settle_pending"));
  ASSERT_TRUE(still && still->contains("ok")) << err_of(still);
  // One settle round while the transaction is held: the payment stays pending and nothing is
  // settled.
  EXPECT_EQ((*still)["ok"]["pending"].size(), 1u);
  EXPECT_TRUE((*still)["ok"]["settled"].empty());

  // proxy_release answers with the number of held transactions it forwarded, here the one payment.
  EXPECT_EQ(proxy.call("proxy_release"), 1);  // the chain takes it late
  const Json settled = settle_until_done();
  ASSERT_EQ(settled.size(), 1u) << json::dump(settled);
  EXPECT_EQ(settled[0]["status"], "success");
  EXPECT_EQ(peer.balance(recipient), 400'000'000u - kFee);
  // Releasing forwards the held send; it is not a second send.
  EXPECT_EQ(proxy.sends(), 1u);
}

TEST_F(PaymentOutcome, AnExpiredPaymentIsSettledAsExpiredAndNothingMoved) {
  const auto recipient = solana::Keypair::generate().pubkey();
  proxy.fault("hold");
  ASSERT_TRUE(pay_sol(recipient, 0.4).contains("err"));
  // Once the blockhash has expired, settling reports the held payment as expired, even though the
  // proxy still holds it.
  peer.expire_blockhash();  // the held transaction can never land now
  const Json settled = settle_until_done();
  ASSERT_EQ(settled.size(), 1u) << json::dump(settled);
  EXPECT_EQ(settled[0]["status"], "expired");
  EXPECT_EQ(peer.balance(recipient), 0u);
}

TEST_F(PaymentOutcome, RecipientsNoKeyCanMoveOnAreRefusedBeforeAnyStage) {
  // The sender's own token account for wrapped SOL.
  auto created = driver->call(request("create_account", {{"input", {{"walletId", sender_id}, {"mint", kNativeMint}}}}));
  ASSERT_TRUE(created && created->contains("ok")) << err_of(created);
  const std::string token_account = (*created)["ok"]["ata"].get<std::string>();
  struct Case {
    Json request;
    std::string refusal;
  };
  const std::string lost = "; no one can sign for it, so anything sent to it is lost";
  // Three recipients that should be refused: the mint itself for a SOL payment, the token account
  // for a SOL payment, and the token account as the recipient of a token transfer.
  const Case cases[] = {
      {request("transfer_sol_to_sol",
               {{"senderWalletId", sender_id}, {"recipientPubkey", kNativeMint}, {"amountSol", 0.4}}),
       "this is a token mint" + lost},
      {request("transfer_sol_to_sol",
               {{"senderWalletId", sender_id}, {"recipientPubkey", token_account}, {"amountSol", 0.4}}),
       "this is a token account; its owner is " + sender.pubkey().to_base58()},
      {request("account_transfer_tokens", {{"input",
                                            {{"sender_wallet_id", sender_id},
                                             {"from_token_account", token_account},
                                             {"mint", kNativeMint},
                                             {"symbol", "SOL"},
                                             {"recipient_pubkey", token_account},
                                             {"amount_ui", 0.1},
                                             {"decimals", 9}}}}),
       "this is a token account; its owner is " + sender.pubkey().to_base58()},
  };
  // The send count is taken after create_account, so only sends made by the refused payments would
  // change it.
  const std::uint64_t sends_before = proxy.sends();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    // Lines are read by hand instead of with call so that any event before the answer is seen. A
    // refusal must come with none, meaning no stage started.
    driver->send(c.request);
    std::vector<std::string> events;
    std::optional<Json> answer;
    while (auto line = driver->line()) {
      auto parsed = json::parse(*line);
      ASSERT_TRUE(parsed);
      if (parsed->contains("event")) {
        events.push_back(*line);
        continue;
      }
      answer = *parsed;
      break;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(err_of(answer), c.refusal);
    // events.front() is only evaluated when the expectation fails, that is, when events is not
    // empty.
    EXPECT_TRUE(events.empty()) << events.front();
  }
  EXPECT_EQ(proxy.sends(), sends_before);
  // Refused payments leave no row in the history.
  EXPECT_TRUE(history().empty());
}

}  // namespace
}  // namespace halvek::testing
