// Two hundred invocations at once through the command table, on the local VM and the session's
// one connection: each is answered once with its own result, events and error text.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "domains/sol/api.hpp"
#include "lib/command.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/litesvm_peer.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"

namespace halvek {
namespace {

// Read by the wrapper below. The test fills it in before any invocation starts, so the wrapper
// needs no captures.
sol::TransferConfig g_transfer;

// Runs the real transfer body, but with the test's fee receiver and poll interval instead of the
// build's transfer settings.
Answer transfer_with_test_fee_receiver(CommandContext& ctx) { return sol::transfer_sol_to_sol_with(ctx, g_transfer); }

// The real table, with the SOL transfer paying its fee to the test's receiver.
std::vector<CommandSpec> load_table() {
  // A copy of the real table, so only the transfer entry changes and every other command runs its
  // production body.
  std::vector<CommandSpec> table(command_table().begin(), command_table().end());
  for (auto& spec : table)
    if (spec.name == "transfer_sol_to_sol") spec.body = transfer_with_test_fee_receiver;
  return table;
}

// A member of an object answer; the whole answer's text when it has none.
Json field(const Json& answer, const char* key) {
  // Returns text instead of throwing when the key is absent, so a failed EXPECT_EQ prints the
  // whole answer; for example, a null answer read for "title" yields "(no title in null)".
  if (answer.is_object() && answer.contains(key)) return answer[key];
  return "(no " + std::string(key) + " in " + json::dump(answer) + ")";
}

// One invocation and what must come back for it.
struct Call {
  std::string name;
  Json args;
  // Run only after all answers are in, on the test thread, so the gtest assertions inside it never
  // run on a worker.
  std::function<void(const Answer&)> check;
  bool transfer = false;
  // Each call gets its own recorder, so the progress events checked later belong to exactly one
  // invocation.
  std::shared_ptr<testing::RecordingApp> app = std::make_shared<testing::RecordingApp>();
  std::optional<Answer> answer;
  // Counts every respond call, while answer keeps only the first, so a doubled answer shows up as
  // a count of 2.
  int answers = 0;
};

TEST(CommandLoad, TwoHundredAtOnceAreEachAnsweredWithTheirOwnResult) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  testing::TempDb db;
  db.use_in_session();
  session::set_rpc_url(peer.url());
  const auto fee_receiver = solana::Keypair::generate().pubkey();
  // Funding the receiver to the zero-byte rent-exempt minimum makes it an existing account, so
  // small fee payments into it are not refused for leaving a new account below rent exemption.
  peer.airdrop(fee_receiver, peer.rent_exempt_minimum(0));
  g_transfer.fee_receiver = fee_receiver.to_base58();
  // A short poll keeps the 25 concurrent transfers from spending most of the run waiting on
  // confirmation.
  g_transfer.client.confirm_poll_interval = std::chrono::milliseconds(10);
  const auto table = load_table();

  // All imported and sender wallets go into this one box.
  const std::string box_id = testing::insert_box_row(*db.conn(), "senders");
  // Written before the load, so every concurrent config_get must read "kept" whatever order the
  // writes run in.
  ASSERT_TRUE(testing::invoke("config_set", Json{{"key", "preset"}, {"value", "kept"}}).answer);

  // i % 8 splits the 200 calls into eight groups of 25. Groups 2 and 7 split again by i % 16: for
  // example, group 2 has 13 reads (i = 2, 18, …, 194) and 12 writes (i = 10, …, 186).
  constexpr int kCalls = 200;
  // Filled in by the mint checks, so it is touched only on the test thread after every answer has
  // arrived.
  std::map<std::string, std::string> mint_rows;  // id answered -> its symbol and decimals
  std::vector<Call> calls(kCalls);
  std::vector<solana::Pubkey> recipients;
  for (int i = 0; i < kCalls; ++i) {
    const std::string tag = std::to_string(i);
    Call& c = calls[static_cast<std::size_t>(i)];
    switch (i % 8) {
      case 0: {
        const auto key = solana::Keypair::generate().pubkey();
        // A distinct balance per call ties each answer to its own account; i = 8 airdrops
        // 1,000,008 lamports, which must come back as 0.001000008 SOL.
        const std::uint64_t lamports = 1'000'000 + static_cast<std::uint64_t>(i);
        peer.airdrop(key, lamports);
        c.name = "get_sol_balance_cmd";
        c.args = {{"pubkey", key.to_base58()}};
        c.check = [lamports](const Answer& a) {
          ASSERT_TRUE(a) << a.error();
          EXPECT_EQ(a->get<double>(), static_cast<double>(lamports) / 1e9);
        };
        break;
      }
      case 1:
        c.name = "wallet_box_create";
        c.args = {{"title", "b" + tag}, {"description", tag}};
        c.check = [tag](const Answer& a) {
          ASSERT_TRUE(a) << a.error();
          EXPECT_EQ(field(*a, "title"), "b" + tag);
          EXPECT_EQ(field(*a, "description"), tag);
        };
        break;
      case 2:
        c.name = i % 16 == 2 ? "config_get" : "config_set";
        c.args = i % 16 == 2 ? Json{{"key", "preset"}} : Json{{"key", "k" + tag}, {"value", tag}};
        c.check = [read = i % 16 == 2](const Answer& a) {
          ASSERT_TRUE(a) << a.error();
          if (read)
            EXPECT_EQ(*a, "kept");
          else
            EXPECT_TRUE(a->is_null());
        };
        break;
      case 3: {
        const auto keypair = solana::Keypair::generate();
        c.name = "wallet_import_with_secret";
        c.args = {{"boxId", box_id},
                  {"title", "i" + tag},
                  {"description", ""},
                  {"base58Secret", keypair.to_base58().reveal()}};
        c.check = [pubkey = keypair.pubkey().to_base58(), tag](const Answer& a) {
          ASSERT_TRUE(a) << a.error();
          EXPECT_EQ(field(*a, "public_key"), pubkey);
          EXPECT_EQ(field(*a, "title"), "i" + tag);
        };
        break;
      }
      case 4: {
        const auto sender = solana::Keypair::generate();
        peer.airdrop(sender.pubkey(), 10'000'000'000);
        // Imported synchronously before the load, so each transfer has its own funded sender and
        // no two transfers contend for one balance.
        auto wallet = testing::invoke("wallet_import_with_secret", Json{{"boxId", box_id},
                                                                        {"title", "s" + tag},
                                                                        {"description", ""},
                                                                        {"base58Secret", sender.to_base58().reveal()}});
        ASSERT_TRUE(wallet.answer) << wallet.answer.error();
        recipients.push_back(solana::Keypair::generate().pubkey());
        c.name = "transfer_sol_to_sol";
        c.transfer = true;
        // The largest amount is 1.196 SOL (i = 196), well inside the 10 SOL airdropped to that
        // sender.
        c.args = {{"senderWalletId", (*wallet.answer)["id"]},
                  {"recipientPubkey", recipients.back().to_base58()},
                  {"amountSol", 1.0 + i * 0.001},
                  {"note", "t" + tag}};
        c.check = [](const Answer& a) {
          ASSERT_TRUE(a) << a.error();
          EXPECT_TRUE(field(*a, "signature").is_string());
        };
        break;
      }
      case 5:
        c.name = "mint_create";
        c.args = {
            {"symbol", "M" + tag}, {"address", solana::Keypair::generate().pubkey().to_base58()}, {"decimals", i % 10}};
        // Records the id answered against the symbol and decimals sent, so the rows read back at
        // the end can be matched to their own call.
        c.check = [&mint_rows, row = "M" + tag + ":" + std::to_string(i % 10)](const Answer& a) {
          ASSERT_TRUE(a) << a.error();
          ASSERT_TRUE(a->is_string());
          mint_rows[a->get<std::string>()] = row;
        };
        break;
      case 6:
        c.name = "wallet_sync_all_sol_balances";
        c.args = Json::object();
        c.check = [](const Answer& a) { ASSERT_TRUE(a) << a.error(); };
        break;
      default:
        // Failures carry their own command's text.
        c.name = i % 16 == 7 ? "get_sol_balance_cmd" : "wallet_get_vault";
        // The first half sends a malformed pubkey; the second asks for a vault id that does not
        // exist, whose error must name that same id.
        c.args = i % 16 == 7 ? Json{{"pubkey", "bad" + tag}} : Json{{"id", "missing-" + tag}};
        c.check = [read = i % 16 == 7, tag](const Answer& a) {
          ASSERT_FALSE(a);
          if (read)
            EXPECT_EQ(a.error(), "Invalid public key");
          else
            EXPECT_NE(a.error().find("missing-" + tag), std::string::npos) << a.error();
        };
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  int answered = 0;
  for (auto& c : calls) {
    Invocation inv;
    inv.name = c.name;
    inv.args = c.args;
    inv.app = c.app;
    // Called from worker threads. The lock guards the per-call fields and the shared counter, and
    // notify_all wakes the waiting test thread.
    inv.respond = [&, call = &c](Answer a) {
      std::lock_guard lock(mutex);
      if (call->answers++ == 0) call->answer = std::move(a);
      ++answered;
      changed.notify_all();
    };
    // True means the name was found in the table; the answer itself arrives later through respond.
    ASSERT_TRUE(handle_invocation_in(table, std::move(inv))) << c.name;
  }
  {
    std::unique_lock lock(mutex);
    // A deadlock shows as a wait that never ends; the bound only keeps the test from hanging.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(240), [&] { return answered >= kCalls; }))
        << answered << " of " << kCalls << " answered";
  }

  // The progress sequence each transfer must send, in this order, to its own recorder.
  const std::vector<std::string> stages = {
      "starting", "loading_vault", "fetching_blockhash", "building_transaction", "sending_transaction",
      "logging",  "done"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto& c = calls[i];
    SCOPED_TRACE(std::to_string(i) + " " + c.name);
    EXPECT_EQ(c.answers, 1);
    ASSERT_TRUE(c.answer);
    c.check(*c.answer);
    std::vector<std::string> seen;
    for (const auto& p : c.app->payloads(sol::kSolTransferProgress)) seen.push_back(p.get<std::string>());
    // Calls that are not transfers must record no progress events, which shows events are not
    // routed to another invocation's app.
    EXPECT_EQ(seen, c.transfer ? stages : std::vector<std::string>{});
  }
  for (const auto& r : recipients) EXPECT_GT(peer.balance(r), 0u);

  auto& conn = *db.conn();
  // Run after all the concurrent writes on the shared connection, to catch database corruption.
  auto check = conn.query("PRAGMA integrity_check")->next().value();
  EXPECT_EQ(check->get_text(0).value(), "ok");
  // "senders" does not match LIKE 'b%', so only the 25 boxes from group 1 are counted.
  EXPECT_EQ(testing::query_int(conn, "SELECT COUNT(*) FROM boxes WHERE title LIKE 'b%';"), kCalls / 8);
  EXPECT_EQ(testing::query_int(conn, "SELECT COUNT(*) FROM mints;"), kCalls / 8);
  // 25 distinct keys means every mint_create answered with its own id.
  EXPECT_EQ(mint_rows.size(), static_cast<std::size_t>(kCalls / 8));
  for (const auto& [id, row] : mint_rows) {
    auto rows = conn.query("SELECT symbol || ':' || decimals FROM mints WHERE id = ?1;", {id});
    ASSERT_TRUE(rows);
    auto found = rows->next();
    ASSERT_TRUE(found && *found) << id;
    EXPECT_EQ((*found)->get_text(0).value_or(""), row);
  }
  EXPECT_EQ(testing::query_int(conn, "SELECT COUNT(*) FROM transactions WHERE note LIKE 't%';"), kCalls / 8);
  // Only the 12 config_set calls write keys starting with 'k'.
  EXPECT_EQ(testing::query_int(conn, "SELECT COUNT(*) FROM config WHERE key LIKE 'k%';"), kCalls / 16);
  EXPECT_EQ(testing::query_int(conn,
                               "SELECT COUNT(*) FROM wallets w WHERE NOT EXISTS "
                               "(SELECT 1 FROM wallet_vault v WHERE v.wallet_id = w.id);"),
            0);
  // 50 wallets: 25 imported in group 3 plus 25 senders imported for group 4.
  EXPECT_EQ(testing::query_int(conn, "SELECT COUNT(*) FROM wallets;"), kCalls / 8 * 2);
}

}  // namespace
}  // namespace halvek
