/*
 * Drives the SOL commands against a FakeRpc endpoint set as the session's URL and a temporary
 * database holding one signing wallet. Each test checks the exact answer, the progress stages
 * RecordingApp records, the transactions the endpoint received and the history rows. run_transfer
 * hands a TransferConfig straight to transfer_sol_to_sol_with, so each test picks its fee receiver
 * and client timings. testing::invoke goes through the command table with the build's settings
 * instead.
 */
#include "domains/sol/api.hpp"

#include <gtest/gtest.h>

#include "domains/box/db.hpp"
#include "domains/wallet/db.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"

namespace halvek::sol {
namespace {

// Objects nested `depth` deep, {"a":{"a":…, left open.
std::string open_objects(int depth) {
  // No closing braces are added, so the reader must stop at its depth limit long before the text
  // ends.
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  return s;
}

using testing::FakeRpc;
using testing::query_int;
using testing::RecordingApp;
using testing::RpcReply;

using Stages = std::vector<std::string>;
// Every stage, in the order a successful transfer emits them. The shorter lists are its prefixes,
// where failures stop.
const Stages kAllStages = {
    "starting", "loading_vault", "fetching_blockhash", "building_transaction", "sending_transaction",
    "logging",  "done"};
const Stages kUpToVault = {"starting", "loading_vault"};
const Stages kUpToBlockhash = {"starting", "loading_vault", "fetching_blockhash"};
const Stages kUpToSend = {"starting", "loading_vault", "fetching_blockhash", "building_transaction",
                          "sending_transaction"};

Stages stages(const RecordingApp& app) {
  Stages out;
  // Each progress payload is the stage name as a string.
  for (const auto& p : app.payloads(kSolTransferProgress)) out.push_back(p.get<std::string>());
  return out;
}

Answer run_transfer(const Json& args, const std::shared_ptr<RecordingApp>& app, const TransferConfig& config) {
  // Args holds an optional argument object, so the arguments are copied into one here.
  const std::optional<Json> held = args;
  CommandContext ctx{"transfer_sol_to_sol", Args("transfer_sol_to_sol", held), app};
  return transfer_sol_to_sol_with(ctx, config);
}

Json transfer_args(const std::string& sender, const std::string& recipient, double amount) {
  return Json{{"senderWalletId", sender}, {"recipientPubkey", recipient}, {"amountSol", amount}};
}

// A fake endpoint in the session, a database with a signing wallet, and a fee receiver of the test's own.
class SolCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session must see the temporary database and the endpoint before the wallet is imported
    // and before any command runs.
    db.use_in_session();
    session::set_rpc_url(rpc.url());
    box_id = testing::insert_box_row(*db.conn(), "box");
    // Imported with the sender's base58 secret, so the vault yields a keypair whose public key is
    // `sender`'s.
    auto w = wallet::WalletDb::import_with_secret(*db.conn(), box_id, "sender", "", sender.to_base58());
    ASSERT_TRUE(w) << w.error().text();
    sender_id = w->id;
    // The fixture's own fee receiver, so these tests do not depend on the build's.
    config.fee_receiver = fee_receiver.pubkey().to_base58();
  }

  testing::TempDb db;
  FakeRpc rpc;
  std::string box_id;
  solana::Keypair sender = solana::Keypair::generate();
  std::string sender_id;
  solana::Keypair fee_receiver = solana::Keypair::generate();
  solana::Pubkey recipient = solana::Keypair::generate().pubkey();
  TransferConfig config;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

TEST_F(SolCommands, TransferSendsNetAndFeeInOneTransactionAndLogsIt) {
  // 0.0001500005 SOL is 150000.5 lamports, taken as 150001. Less the 150000 fee, that leaves 1
  // lamport for the recipient.
  auto answer = run_transfer(transfer_args(sender_id, recipient.to_base58(), 0.0001500005), app, config);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(stages(*app), kAllStages);

  const auto sent = rpc.sent_transactions();
  ASSERT_EQ(sent.size(), 1u);
  const solana::Transaction& tx = sent.front();
  EXPECT_TRUE(tx.verify());
  EXPECT_EQ(tx.signatures.size(), 1u);
  EXPECT_EQ(tx.message.account_keys.front(), sender.pubkey());
  EXPECT_EQ(tx.message.recent_blockhash, rpc.blockhash());
  EXPECT_EQ(json::dump(*answer), R"({"signature":")" + tx.signature().to_base58() + R"("})");

  // A default Pubkey is the program id the expected instructions carry.
  const solana::Pubkey system{};
  const auto ixs = tx.message.instructions_with_metas();
  // Each data block is a four-byte little-endian 2 followed by the lamports as eight little-endian
  // bytes. The first sends 1 lamport to the recipient, and the second sends f0 49 02, that is
  // 150000, to the fee receiver.
  const std::vector<solana::Instruction> want = {
      {system,
       {solana::AccountMeta::writable(sender.pubkey(), true), solana::AccountMeta::writable(recipient, false)},
       {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // 150000.5 rounds away from zero: 1 lamport to the recipient
      {system,
       {solana::AccountMeta::writable(sender.pubkey(), true),
        solana::AccountMeta::writable(fee_receiver.pubkey(), false)},
       {2, 0, 0, 0, 0xf0, 0x49, 0x02, 0, 0, 0, 0, 0}},
  };
  EXPECT_EQ(ixs, want);

  auto rows = db.conn()->query(
      "SELECT tx_id, watched_address, mint, symbol, network, direction, status, amount, network_fee, provider_fee, "
      "native_fee_symbol, token_decimals, from_address, to_address, internal, raw_data IS NULL, note IS NULL, "
      "cluster, slot IS NULL, timestamp > 0 FROM transactions;");
  ASSERT_TRUE(rows);
  auto row = rows->next();
  ASSERT_TRUE(row && *row);
  const auto& r = **row;
  const std::string from = sender.pubkey().to_base58();
  EXPECT_EQ(*r.get_text(0), tx.signature().to_base58());
  EXPECT_EQ(*r.get_text(1), from);
  EXPECT_EQ(*r.get_text(2), "SOL");
  EXPECT_EQ(*r.get_text(3), "SOL");
  EXPECT_EQ(*r.get_text(4), "solana");
  EXPECT_EQ(*r.get_text(5), "out");
  EXPECT_EQ(*r.get_text(6), "success");
  // `amount` holds the whole 150001 lamports, and provider_fee the 150000 sent to the fee
  // receiver.
  EXPECT_EQ(*r.get_int64(7), 150001);
  // network_fee is stored as 0.
  EXPECT_EQ(*r.get_int64(8), 0);
  EXPECT_EQ(*r.get_int64(9), 150000);
  EXPECT_EQ(*r.get_text(10), "SOL");
  EXPECT_EQ(*r.get_int64(11), 9);
  EXPECT_EQ(*r.get_text(12), from);
  EXPECT_EQ(*r.get_text(13), recipient.to_base58());
  EXPECT_EQ(*r.get_int64(14), 0);
  // raw_data is cleared once the transfer is confirmed.
  EXPECT_EQ(*r.get_int64(15), 1);
  EXPECT_EQ(*r.get_int64(16), 1);        // no note given
  EXPECT_EQ(*r.get_text(17), "custom");  // a loopback URL names no cluster
  EXPECT_EQ(*r.get_int64(18), 1);
  EXPECT_EQ(*r.get_int64(19), 1);
}

// Another database unsealed while the transfer waits for the chain gets no row of it.
TEST_F(SolCommands, HistoryRowGoesToTheDatabaseTheTransferBeganWith) {
  testing::TempDb later;
  const std::string url = rpc.url();
  const std::string hash = rpc.blockhash().to_base58();
  // Switches the session in mid-transfer, before the blockhash is answered: the original database
  // is logged out and another one put in the session.
  rpc.on("getLatestBlockhash", [&](const Json&) -> RpcReply {
    session::logout();
    later.use_in_session();
    session::set_rpc_url(url);
    return FakeRpc::with_context({{"blockhash", hash}, {"lastValidBlockHeight", 300}});
  });
  auto answer = run_transfer(transfer_args(sender_id, recipient.to_base58(), 0.001), app, config);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(stages(*app), kAllStages);
  // The row still lands in the database the transfer started with.
  EXPECT_EQ(query_int(*db.conn(), "SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(query_int(*later.conn(), "SELECT COUNT(*) FROM transactions"), 0);
}

// From its signing on, the payment is in the history: a lost answer, a crash or a restart
// while it is on its way can no longer hide that money may have moved.
TEST_F(SolCommands, ThePaymentIsPendingInTheHistoryBeforeItIsSent) {
  std::vector<std::string> seen;  // status and raw data of its row as the node receives it
  // Keeps the default handler and calls it only after reading the table, so the rows are seen as
  // they are when the transaction arrives.
  rpc.on("sendTransaction", [&, keep = rpc.handler("sendTransaction")](const Json& params) {
    auto rows = db.conn()->query("SELECT status, raw_data, amount, to_address FROM transactions;");
    while (auto row = rows->next()) {
      if (!*row) break;
      seen.push_back(*(**row).get_text(0));
      seen.push_back(*(**row).get_text(1));
      seen.push_back(std::to_string(*(**row).get_int64(2)));
      seen.push_back(*(**row).get_text(3));
    }
    return keep(params);
  });
  Json args = transfer_args(sender_id, recipient.to_base58(), 0.4);
  args["note"] = "rent";
  auto answer = run_transfer(args, app, config);
  ASSERT_TRUE(answer) << answer.error();
  // While pending, raw_data holds the blockhash and the lastValidBlockHeight (300) the endpoint
  // answered.
  const std::string pending_data =
      R"({"blockhash":")" + rpc.blockhash().to_base58() + R"(","lastValidBlockHeight":300})";
  EXPECT_EQ(seen, (std::vector<std::string>{"pending", pending_data, "400000000", recipient.to_base58()}));
  auto rows = db.conn()->query("SELECT status, raw_data IS NULL, note FROM transactions;");
  auto row = rows->next();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(*(**row).get_text(0), "success");
  // Confirmed: the status is `success`, raw_data is NULL again, and the note is kept.
  EXPECT_EQ(*(**row).get_int64(1), 1);
  EXPECT_EQ(*(**row).get_text(2), "rent");
}

TEST_F(SolCommands, NoteIsStoredAsPassed) {
  struct Case {
    Json note;
    std::optional<std::string> stored;
  };
  // A null note is stored as NULL. An empty or blank-padded note is kept byte for byte, with no
  // trimming.
  const Case cases[] = {{nullptr, std::nullopt}, {"", ""}, {" rent ", " rent "}};
  for (const auto& c : cases) {
    Json args = transfer_args(sender_id, recipient.to_base58(), 1.0);
    args["note"] = c.note;
    auto answer = run_transfer(args, app, config);
    ASSERT_TRUE(answer) << answer.error();
    auto rows = db.conn()->query("SELECT note, amount FROM transactions WHERE tx_id = ?1;",
                                 {(*answer)["signature"].get<std::string>()});
    auto row = rows->next();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(*(*row)->get_opt_text(0), c.stored);
    // 1.0 SOL is 1000000000 lamports.
    EXPECT_EQ(*(*row)->get_int64(1), 1000000000);
    // A new recipient per case gives each transfer a signature of its own.
    recipient = solana::Keypair::generate().pubkey();
  }
}

TEST_F(SolCommands, FailuresStopAtTheStageTheyReached) {
  auto& conn = *db.conn();
  auto watch =
      wallet::WalletDb::create_watch_only(conn, box_id, "watch", "", solana::Keypair::generate().pubkey().to_base58());
  ASSERT_TRUE(watch) << watch.error().text();
  auto evm_box = box::BoxDb::create(conn, "evm box", "");
  ASSERT_TRUE(evm_box) << evm_box.error().text();
  auto evm = wallet::WalletDb::create(conn, evm_box->id, "evm", "", wallet::WalletKeyScheme::EvmSecp256k1);
  ASSERT_TRUE(evm) << evm.error().text();
  const std::string to = recipient.to_base58();

  struct Case {
    const char* name;
    std::string sender;
    std::string recipient;
    double amount;
    std::string fee_receiver;
    std::function<void(FakeRpc&)> script;
    std::string error;  // a prefix when it ends with "…"
    Stages stages;
    std::size_t blockhash_calls;
  };
  // Sender, recipient and amount are checked before the blockhash, so those failures stop at
  // loading_vault with no request. Sender ids are matched as given. The fee receiver is parsed
  // only after the blockhash arrives, so its failures stop one stage later with one
  // getLatestBlockhash call. 0.00015 SOL is exactly the 150000-lamport fee and is refused.
  const std::string fee = config.fee_receiver;
  // clang-format off
  const Case cases[] = {
      {"unknown sender with a zero amount", "nobody", to, 0, fee, {}, "Wallet not found: nobody", kUpToVault, 0},
      {"sender id with a trailing blank", sender_id + " ", to, 1, fee, {}, "Wallet not found: " + sender_id + " ",
       kUpToVault, 0},
      {"watch-only sender", watch->id, to, 1, fee, {}, "Wallet not found: " + watch->id, kUpToVault, 0},
      {"EVM sender", evm->id, to, 1, fee, {}, "Ungültiger Keypair", kUpToVault, 0},
      {"recipient with a leading blank", sender_id, " " + to.substr(1), 1, fee, {},
       "invalid recipient pubkey: Invalid Base58 string", kUpToVault, 0},
      {"recipient too long", sender_id, to + "11111", 1, fee, {}, "invalid recipient pubkey: String is the wrong size",
       kUpToVault, 0},
      {"zero amount", sender_id, to, 0, fee, {}, "amount must be > 0", kUpToVault, 0},
      {"negative amount", sender_id, to, -1, fee, {}, "amount must be > 0", kUpToVault, 0},
      {"amount equal to the fee", sender_id, to, 0.00015, fee, {}, "amount too small (<= provider fee)", kUpToVault, 0},
      {"blockhash refused", sender_id, to, 1, fee,
       [](FakeRpc& r) { r.push("getLatestBlockhash", RpcReply::error(-32005, "Node is unhealthy")); },
       "blockhash: RPC response error -32005: Node is unhealthy", kUpToBlockhash, 1},
      {"no fee receiver in the build", sender_id, to, 1, "", {},
       "fee receiver pubkey invalid: String is the wrong size", kUpToBlockhash, 1},
      {"fee receiver not base58", sender_id, to, 1, "0x9858effd232b4033e47d90003d41ec34ecaeda94", {},
       "fee receiver pubkey invalid: Invalid Base58 string", kUpToBlockhash, 1},
      {"send refused", sender_id, to, 1, fee,
       [](FakeRpc& r) {
         // The node's refusal text is passed through after the transfer's own prefix.
         r.push("sendTransaction", RpcReply::error(-32002, "Transaction simulation failed: Attempt to debit an account "
                                                           "but found no record of a prior credit."));
       },
       "send_and_confirm_transaction: RPC response error -32002: Transaction simulation failed: Attempt to debit an "
       "account but found no record of a prior credit.",
       kUpToSend, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A fresh endpoint per case, so getLatestBlockhash is counted from zero.
    FakeRpc peer;
    session::set_rpc_url(peer.url());
    if (c.script) c.script(peer);
    auto events = std::make_shared<RecordingApp>();
    TransferConfig cfg;
    // The case sets only the fee receiver; the client settings stay at their defaults.
    cfg.fee_receiver = c.fee_receiver;
    auto answer = run_transfer(transfer_args(c.sender, c.recipient, c.amount), events, cfg);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
    EXPECT_EQ(stages(*events), c.stages) << c.name;
    EXPECT_EQ(peer.count("getLatestBlockhash"), c.blockhash_calls) << c.name;
  }
  // No case, the refused send included, leaves a history row.
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM transactions;"), 0);
}

TEST_F(SolCommands, SealedDatabaseAnswersBeforeAnyEvent) {
  session::logout();
  // The connection is asked for before the progress frame exists, so the refusal comes with no
  // event.
  auto answer = run_transfer(transfer_args(sender_id, recipient.to_base58(), 1), app, config);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "This App hasn't been unsealed yet. ??????");
  EXPECT_TRUE(app->events().empty());
}

TEST_F(SolCommands, UnwritableHistoryOnlyWarns) {
  ASSERT_TRUE(db.conn()->execute("DROP TABLE transactions;"));
  ::testing::internal::CaptureStderr();
  // The transactions table is gone, so every history write fails.
  auto answer = run_transfer(transfer_args(sender_id, recipient.to_base58(), 1), app, config);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  // Once for the pending row before the send, once for the confirmed one.
  const std::string warning =
      "warning: transfer_sol_to_sol DB log failed: SQLite failure: `no such table: transactions`\n";
  // The failure is printed as a warning and the transfer still succeeds.
  EXPECT_EQ(err, warning + warning);
  EXPECT_EQ(stages(*app), kAllStages);
}

// A send whose answer is lost ends as the chain decided: a landed transfer is answered and
// logged like any other; one that cannot land, or cannot be looked up, names its signature.
TEST_F(SolCommands, LostSendAnswerEndsAsTheChainDecided) {
  using namespace std::chrono_literals;
  // The default sendTransaction keeps the transaction, and the default statuses then call it finalized.
  auto wrap_send = [](FakeRpc& f, std::function<RpcReply(RpcReply)> answer) {
    // Wraps the default handler so the transaction is still stored, then lets `answer` delay,
    // replace or drop its reply.
    f.on("sendTransaction", [keep = f.handler("sendTransaction"), answer](const Json& p) { return answer(keep(p)); });
  };
  struct Case {
    const char* name;
    std::function<void(FakeRpc&)> script;
    std::string error;  // none: confirmed; {sig} stands for the transaction's signature
    std::chrono::milliseconds deadline;
    std::string status;  // of its history row
  };
  const Case cases[] = {
      {"answered after the client gave up",
       [&](FakeRpc& f) { wrap_send(f, [](RpcReply r) { return std::move(r).after(3s); }); }, "", 20s, "success"},
      {"never answered and expired unseen",
       [&](FakeRpc& f) {
         // The send never answers in time, its status is null and the blockhash is no longer
         // valid, so the transfer ends as expired.
         wrap_send(f, [](RpcReply) { return RpcReply::ok("never").after(60s); });
         f.on_result("getSignatureStatuses", FakeRpc::with_context(Json::array({nullptr})));
         f.set_blockhash_valid(false);
       },
       "send_and_confirm_transaction: transaction {sig} expired before it landed; nothing was executed", 20s,
       "expired"},
      {"dropped once the request was read, then unreachable",
       [&](FakeRpc& f) {
         // The connection closes once the request is read, and every status lookup fails too.
         // After the 300ms deadline the outcome is still unknown, and the row stays pending.
         wrap_send(f, [](RpcReply) { return RpcReply::closed(); });
         f.on("getSignatureStatuses", [](const Json&) { return RpcReply::closed(); });
       },
       "send_and_confirm_transaction: transaction {sig} may still land: the endpoint could not be reached to confirm "
       "it; check its status before sending again",
       300ms, "pending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRpc peer;
    session::set_rpc_url(peer.url());
    c.script(peer);
    TransferConfig cfg = config;
    // A request timeout the blockhash request meets even under load; the send's answer comes later.
    cfg.client = {.timeout = 1s, .confirm_poll_interval = 5ms, .confirm_deadline = c.deadline};
    auto events = std::make_shared<RecordingApp>();
    const auto rows_before = query_int(*db.conn(), "SELECT COUNT(*) FROM transactions;");

    auto answer = run_transfer(transfer_args(sender_id, recipient.to_base58(), 1), events, cfg);
    const auto sent = peer.sent_transactions();
    ASSERT_EQ(sent.size(), 1u);  // sent once, never again
    const std::string signature = sent.front().signature().to_base58();
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)["signature"], signature);
      EXPECT_EQ(stages(*events), kAllStages);
      auto rows = db.conn()->query("SELECT status, amount FROM transactions WHERE tx_id = ?1;", {signature});
      auto row = rows->next();
      ASSERT_TRUE(row && *row);
      EXPECT_EQ(*(*row)->get_text(0), "success");
      EXPECT_EQ(*(*row)->get_int64(1), 1000000000);
    } else {
      ASSERT_FALSE(answer);
      std::string error = c.error;
      // `{sig}` is five characters long.
      error.replace(error.find("{sig}"), 5, signature);
      EXPECT_EQ(answer.error(), error);
      EXPECT_EQ(stages(*events), kUpToSend);
      // The payment stays in the history with what is known of it.
      EXPECT_EQ(query_int(*db.conn(), "SELECT COUNT(*) FROM transactions;"), rows_before + 1);
      auto rows = db.conn()->query("SELECT status FROM transactions WHERE tx_id = ?1;", {signature});
      auto row = rows->next();
      ASSERT_TRUE(row && *row);
      EXPECT_EQ(*(*row)->get_text(0), c.status);
    }
    // A fresh recipient gives the next case's transaction a signature of its own.
    recipient = solana::Keypair::generate().pubkey();
  }
}

TEST_F(SolCommands, TableCommandUsesTheBuildsFeeReceiver) {
  // Runs only where the build's fee receiver is empty; an empty one fails to parse with the
  // wrong-size message.
  if (!fee_receiver_address().empty()) GTEST_SKIP() << "this build sets a fee receiver";
  auto result = testing::invoke("transfer_sol_to_sol", transfer_args(sender_id, recipient.to_base58(), 1), app);
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "fee receiver pubkey invalid: String is the wrong size");
  EXPECT_EQ(rpc.count("sendTransaction"), 0u);
}

// The transfer form asks this before it is filled in: no session, no request; an empty (or
// unusable) build setting answers false.
TEST_F(SolCommands, FeeReceiverStatusIsTheBuildsWithoutTheNetwork) {
  // Logged out, so the answer must need neither a session nor the endpoint.
  session::logout();
  auto result = testing::invoke("sol_fee_receiver_status", Json::object());
  ASSERT_TRUE(result.answer) << result.answer.error();
  const bool usable = solana::Pubkey::parse(fee_receiver_address()).has_value();
  EXPECT_EQ(*result.answer, (Json{{"configured", usable}}));
  EXPECT_EQ(usable, !fee_receiver_address().empty()) << "the test and plain builds set a valid address or none";
  // Neither the health check nor the balance lookup was called.
  EXPECT_EQ(rpc.count("getHealth") + rpc.count("getBalance"), 0u);
}

TEST_F(SolCommands, BalanceOfOneAddress) {
  const std::string one = recipient.to_base58();
  rpc.on("getBalance",
         [one](const Json& params) -> RpcReply { return FakeRpc::with_context(params.at(0) == one ? 1 : 2500000000); });
  struct Case {
    std::string pubkey;
    std::optional<double> sol;
    std::string error;
  };
  const Case cases[] = {
      {one, 1e-9, ""},
      {sender.pubkey().to_base58(), 2.5, ""},
      {" " + one, std::nullopt, "Invalid public key"},
      {"", std::nullopt, "Invalid public key"},
  };
  for (const auto& c : cases) {
    auto result = testing::invoke("get_sol_balance_cmd", Json{{"pubkey", c.pubkey}});
    if (c.sol) {
      ASSERT_TRUE(result.answer) << c.pubkey << ": " << result.answer.error();
      EXPECT_EQ(result.answer->get<double>(), *c.sol);
    } else {
      ASSERT_FALSE(result.answer) << c.pubkey;
      EXPECT_EQ(result.answer.error(), c.error);
    }
  }
  // Only the two well-formed keys reached the endpoint; the malformed ones were refused before any
  // request.
  EXPECT_EQ(rpc.count("getBalance"), 2u);
  rpc.push("getBalance", RpcReply::error(-32005, "Node is unhealthy"));
  auto failed = testing::invoke("get_sol_balance_cmd", Json{{"pubkey", one}});
  ASSERT_FALSE(failed.answer);
  // An RPC error reaches the answer as its own text, with no prefix.
  EXPECT_EQ(failed.answer.error(), "RPC response error -32005: Node is unhealthy");
}

TEST_F(SolCommands, RpcStatusShapes) {
  auto healthy = testing::invoke("rpc_status_cmd", Json::object());
  ASSERT_TRUE(healthy.answer) << healthy.answer.error();
  const Json& h = *healthy.answer;
  EXPECT_EQ(h["url"], rpc.url());
  EXPECT_EQ(h["cluster"], "custom");
  EXPECT_EQ(h["ok"], true);
  EXPECT_TRUE(h["latency_ms"].is_number_unsigned());
  EXPECT_TRUE(h["last_error"].is_null());
  std::vector<std::string> keys;
  for (const auto& [k, v] : h.items()) keys.push_back(k);
  // The status keys come in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "cluster", "ok", "latency_ms", "last_error"}));

  rpc.push("getHealth", RpcReply::error(-32005, "Node is behind by 42 slots"));
  auto behind = testing::invoke("rpc_status_cmd", Json::object());
  ASSERT_TRUE(behind.answer) << behind.answer.error();
  EXPECT_EQ(json::dump(*behind.answer), R"({"url":")" + rpc.url() +
                                            R"(","cluster":"custom","ok":false,"latency_ms":null,)"
                                            R"("last_error":"RPC response error -32005: Node is behind by 42 slots"})");

  // Nothing listens at this URL, so the health check cannot connect.
  const std::string gone = testing::unreachable_url();
  session::set_rpc_url(gone);
  auto down = testing::invoke("rpc_status_cmd", Json::object());
  ASSERT_TRUE(down.answer) << down.answer.error();
  EXPECT_EQ((*down.answer)["url"], gone);
  EXPECT_EQ((*down.answer)["ok"], false);
  EXPECT_TRUE((*down.answer)["latency_ms"].is_null());
  EXPECT_TRUE((*down.answer)["last_error"].is_string());
  // The error text does not repeat the URL.
  EXPECT_EQ((*down.answer)["last_error"].get<std::string>().find(gone), std::string::npos);
}

// A hostile endpoint answering 100,000 levels of nesting or numbers past a double gets an
// ordinary status with the reader's error, never a crash.
TEST_F(SolCommands, HostileRpcAnswersGiveAStatusWithTheReadersError) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Each body is the endpoint's reply to getHealth. The reader's parse error becomes last_error,
  // while the status command itself still succeeds.
  const std::string deep = "invalid RPC response: parse error: nesting deeper than 512 levels";
  const std::string range = "invalid RPC response: parse error: number out of range";
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":)" + std::string(100000, '[') + std::string(100000, ']') + "}", deep},
      {open_objects(100000), deep},
      {R"({"jsonrpc":"2.0","id":1,"result":1e400})", range},
      {R"({"jsonrpc":"2.0","id":)" + std::string(400, '9') + R"(,"result":"ok"})", range},
  };
  for (const auto& c : cases) {
    rpc.push("getHealth", RpcReply::http(200, c.body));
    auto status = testing::invoke("rpc_status_cmd", Json::object());
    ASSERT_TRUE(status.answer) << status.answer.error();
    EXPECT_EQ((*status.answer)["ok"], false);
    EXPECT_EQ((*status.answer)["last_error"], c.error);
  }
}

}  // namespace
}  // namespace halvek::sol
