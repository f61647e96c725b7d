/*
 * Runs the SOL transfer end to end against a local Solana VM through the real command table and a
 * temporary database, then checks the on-chain balances, the progress stages and the history row.
 * The first test starts from a recovered seed phrase and a balance sync; the second puts a
 * delaying front before the VM so that the send's answer comes back late. Each test points the
 * session at its own database and endpoint before invoking any command, and passes its own fee
 * receiver through TransferConfig.
 */
#include "domains/sol/net.hpp"

#include <gtest/gtest.h>

#include "domains/sol/api.hpp"
#include "domains/wallet/db.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/litesvm_peer.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"

namespace halvek::sol {
namespace {

using testing::kPhraseA;
using testing::RpcReply;
using namespace std::chrono_literals;
using testing::RecordingApp;

// Dereferences the parse result unchecked; it is given only fixture-derived or freshly generated
// addresses.
solana::Pubkey key_of(const std::string& text) { return *solana::Pubkey::parse(text); }

// The user's path through the local VM: recover a funded box from its phrase, sync the balances,
// send 1 SOL with the provider fee, and find the transfer in the history.
TEST(SolOnLiteSvm, RecoverSyncSendAndList) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  testing::TempDb db;
  // The commands invoked below then work on this temporary database, so their writes can be read
  // back through db.conn().
  db.use_in_session();
  // Every command in this test reads this URL, so balances, status and the transfer all reach the
  // local VM.
  session::set_rpc_url(peer.url());

  const solana::Pubkey funded0 = key_of(testing::solana_address(kPhraseA, 0));
  const solana::Pubkey funded2 = key_of(testing::solana_address(kPhraseA, 2));
  // Indexes 0 and 2 are funded and index 1 is not: 5'000'000'000 plus 7'000 lamports, the
  // 5'000'007'000 summed after the sync.
  peer.airdrop(funded0, 5'000'000'000);
  peer.airdrop(funded2, 7'000);
  const solana::Pubkey fee_receiver = solana::Keypair::generate().pubkey();
  const std::uint64_t rent = peer.rent_exempt_minimum(0);
  peer.airdrop(fee_receiver, rent);  // the fee alone could not open the account
  const solana::Pubkey recipient = solana::Keypair::generate().pubkey();

  auto app = std::make_shared<RecordingApp>();
  const Json payload = {{"title", "Recovered"}, {"description", ""}, {"seedPhrase", kPhraseA}};
  auto imported = testing::invoke("import_box_from_seed_cmd", Json{{"payload", payload}}, app);
  ASSERT_TRUE(imported.answer) << imported.answer.error();
  // Two wallets: the funded indexes 0 and 2.
  EXPECT_EQ((*imported.answer)["wallet_count"], 2);
  EXPECT_EQ(app->payloads("seed-import-progress").size(), 9u);  // 3 to 7 unfunded: the gap rule stops at 8

  std::string sender_id;
  {
    // The sender is the wallet the import stored for index 0, found by its public key.
    auto rows = db.conn()->query("SELECT id FROM wallets WHERE public_key = ?1;", {funded0.to_base58()});
    auto row = rows->next();
    ASSERT_TRUE(row && *row);
    sender_id = *(*row)->get_text(0);
  }

  auto synced = testing::invoke("wallet_sync_all_sol_balances", Json::object());
  ASSERT_TRUE(synced.answer) << synced.answer.error();
  // Both imported balances count: 5'000'000'000 + 7'000 = 5'000'007'000.
  EXPECT_EQ(testing::query_int(*db.conn(), "SELECT SUM(raw_balance) FROM wallet_balances;"), 5'000'007'000);

  auto balance = testing::invoke("get_sol_balance_cmd", Json{{"pubkey", funded0.to_base58()}});
  ASSERT_TRUE(balance.answer) << balance.answer.error();
  // 5'000'000'000 lamports divided by LAMPORTS_PER_SOL gives 5.0.
  EXPECT_EQ(balance.answer->get<double>(), 5.0);
  auto status = testing::invoke("rpc_status_cmd", Json::object());
  ASSERT_TRUE(status.answer) << status.answer.error();
  EXPECT_EQ((*status.answer)["ok"], true);

  // Drops the import's events so the stage list below holds only the transfer's.
  app->clear();
  TransferConfig config;
  // The test's own receiver instead of the build's fee_receiver_address(), so its balance can be
  // read.
  config.fee_receiver = fee_receiver.to_base58();
  const std::optional<Json> args = Json{
      {"senderWalletId", sender_id}, {"recipientPubkey", recipient.to_base58()}, {"amountSol", 1}, {"note", "rent"}};
  CommandContext ctx{"transfer_sol_to_sol", Args("transfer_sol_to_sol", args), app};
  auto sent = transfer_sol_to_sol_with(ctx, config);
  ASSERT_TRUE(sent) << sent.error();
  const std::string signature = (*sent)["signature"];

  // The recipient gets the net: 1'000'000'000 gross minus PROVIDER_FEE_LAMPORTS 150'000 is
  // 999'850'000.
  EXPECT_EQ(peer.balance(recipient), 999'850'000u);
  EXPECT_EQ(peer.balance(fee_receiver), rent + 150'000);
  EXPECT_EQ(peer.balance(funded0), 5'000'000'000u - 1'000'000'000u - 5'000u);  // gross plus one signature's fee
  std::vector<std::string> stages;
  for (const auto& p : app->payloads(kSolTransferProgress)) stages.push_back(p.get<std::string>());
  // The middle four stages are the ones transfer_sol_to_sol_inner emits; "starting", "logging" and
  // "done" come from the command around it.
  EXPECT_EQ(stages, (std::vector<std::string>{"starting", "loading_vault", "fetching_blockhash", "building_transaction",
                                              "sending_transaction", "logging", "done"}));

  auto listed = testing::invoke("list_transactions", Json::object());
  ASSERT_TRUE(listed.answer) << listed.answer.error();
  ASSERT_EQ(listed.answer->size(), 1u);
  Json row = (*listed.answer)[0];
  // Both times change from run to run, so they are checked as integers and removed before the text
  // comparison.
  EXPECT_TRUE(row["timestamp"].is_number_integer());
  EXPECT_TRUE(row["created_at"].is_number_integer());
  row.erase("timestamp");
  row.erase("created_at");
  const std::string from = funded0.to_base58(), to = recipient.to_base58();
  // The amount is the gross, not the net; network_fee is 0 and raw_data null as outgoing_row
  // writes them, and slot, confirmations and block_height stay null because the upsert never
  // writes those columns.
  EXPECT_EQ(json::dump(row),
            R"({"tx_id":")" + signature + R"(","watched_address":")" + from +
                R"(","mint":"SOL","symbol":"SOL","network":"solana","direction":"out","status":"success",)"
                R"("amount":1000000000,"network_fee":0,"provider_fee":150000,"native_fee_symbol":"SOL",)"
                R"("token_decimals":9,"from_address":")" +
                from + R"(","to_address":")" + to +
                R"(","slot":null,"confirmations":null,"block_height":null,"internal":false,"raw_data":null,)"
                R"("note":"rent","cluster":"custom"})");
}

// The local VM behind a front that answers sendTransaction only after the client gave up on
// it: the transfer is still answered, paid once and logged.
TEST(SolOnLiteSvm, LateSendAnswerStillEndsAsTheTransferThatLanded) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  testing::FakeRpc front;
  // These three methods pass straight through to the VM; only sendTransaction is held back.
  for (std::string method : {"getLatestBlockhash", "getSignatureStatuses", "isBlockhashValid"})
    front.on(method, [&peer, method](const Json& params) -> RpcReply { return peer.call(method, params); });
  front.on("sendTransaction",
           [&peer](const Json& params) { return RpcReply(peer.call("sendTransaction", params)).after(4s); });
  testing::TempDb db;
  db.use_in_session();
  session::set_rpc_url(front.url());

  const solana::Keypair sender = solana::Keypair::generate();
  const std::string box_id = testing::insert_box_row(*db.conn(), "box");
  auto wallet = wallet::WalletDb::import_with_secret(*db.conn(), box_id, "sender", "", sender.to_base58());
  ASSERT_TRUE(wallet) << wallet.error().text();
  peer.airdrop(sender.pubkey(), 2'000'000'000);
  const solana::Pubkey fee_receiver = solana::Keypair::generate().pubkey();
  const std::uint64_t rent = peer.rent_exempt_minimum(0);
  peer.airdrop(fee_receiver, rent);
  const solana::Pubkey recipient = solana::Keypair::generate().pubkey();

  TransferConfig config;
  config.fee_receiver = fee_receiver.to_base58();
  // A 10ms poll within a 20s deadline keeps the confirmation wait short while leaving room for the
  // late send to land.
  config.client = {.timeout = 1500ms, .confirm_poll_interval = 10ms, .confirm_deadline = 20s};
  auto app = std::make_shared<RecordingApp>();
  const std::optional<Json> args =
      Json{{"senderWalletId", wallet->id}, {"recipientPubkey", recipient.to_base58()}, {"amountSol", 1}};
  CommandContext ctx{"transfer_sol_to_sol", Args("transfer_sol_to_sol", args), app};
  auto sent = transfer_sol_to_sol_with(ctx, config);
  ASSERT_TRUE(sent) << sent.error();

  // The front saw one sendTransaction, so the send was not repeated after the timeout.
  EXPECT_EQ(front.count("sendTransaction"), 1u);
  EXPECT_EQ(peer.balance(recipient), 999'850'000u);
  EXPECT_EQ(peer.balance(fee_receiver), rent + 150'000);
  EXPECT_EQ(peer.balance(sender.pubkey()), 2'000'000'000u - 1'000'000'000u - 5'000u);  // paid once
  std::vector<std::string> stages;
  for (const auto& p : app->payloads(kSolTransferProgress)) stages.push_back(p.get<std::string>());
  EXPECT_EQ(stages, (std::vector<std::string>{"starting", "loading_vault", "fetching_blockhash", "building_transaction",
                                              "sending_transaction", "logging", "done"}));
  auto listed = testing::invoke("list_transactions", Json::object());
  ASSERT_TRUE(listed.answer) << listed.answer.error();
  ASSERT_EQ(listed.answer->size(), 1u);
  // The history row carries the same signature the command answered.
  EXPECT_EQ((*listed.answer)[0]["tx_id"], (*sent)["signature"]);
  EXPECT_EQ((*listed.answer)[0]["status"], "success");
}

}  // namespace
}  // namespace halvek::sol
