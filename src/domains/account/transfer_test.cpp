// Signed token-account operations: end to end against the local VM for both token programs,
// and their edge cases, texts and stages against the scripted peer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domains/account/manager.hpp"
#include "domains/mint/instructions.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/litesvm_peer.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"
#include "support/token_fixtures.hpp"

namespace halvek::account {
namespace {

using halvek::testing::FakeRpc;
using halvek::testing::RecordingApp;
using halvek::testing::RpcReply;
using solana::Keypair;
using solana::Pubkey;

// A success is rendered as "<success: ...>", so a test that expects an error shows what came back
// instead.
std::string error_of(const Answer& a) { return a ? "<success: " + json::dump(*a) + ">" : a.error(); }

// Builds the expected progress payloads, one JSON string per stage word.
std::vector<Json> stages(std::initializer_list<const char*> words) {
  std::vector<Json> out;
  for (const char* w : words) out.emplace_back(w);
  return out;
}

// What one command produced: its answer and the payloads emitted on the named progress event.
struct Run {
  Answer answer;
  std::vector<Json> stages;
};

// A fresh RecordingApp for each call keeps the stages of earlier runs out of the result.
Run run(const std::string& command, Json args, std::string_view event) {
  auto app = std::make_shared<RecordingApp>();
  auto r = halvek::testing::invoke(command, std::move(args), app);
  return {std::move(r.answer), app->payloads(event)};
}

// Puts the fields under "input". program defaults to JSON null, which the transfer treats as the
// classic program. symbol is fixed to TKN, as the history check expects.
Json transfer_input(const std::string& sender, const std::string& from, const std::string& mint,
                    const std::string& recipient, double amount_ui, int decimals, Json program = nullptr) {
  return Json{{"input",
               {{"sender_wallet_id", sender},
                {"from_token_account", from},
                {"mint", mint},
                {"symbol", "TKN"},
                {"program", std::move(program)},
                {"recipient_pubkey", recipient},
                {"amount_ui", amount_ui},
                {"decimals", decimals}}}};
}

// One row of `accounts`: wallet_id, mint, program, raw, decimals, frozen, origin.
Json account_row(sqlite::Connection& conn, const std::string& ata) {
  // Looks the row up by ata_address. A missing row gives JSON null; otherwise the seven columns
  // come back as text or integers in the order named above.
  auto rows = conn.query(
      "SELECT wallet_id, mint_address, program, raw_balance, decimals, is_frozen, origin FROM accounts WHERE "
      "ata_address = ?1",
      {ata});
  auto row = *rows->next();
  if (!row) return nullptr;
  return Json::array({*row->get_text(0), *row->get_text(1), *row->get_text(2), *row->get_int64(3), *row->get_int64(4),
                      *row->get_int64(5), *row->get_text(6)});
}

TEST(RawTokenAmount, RoundsHalfAwayAndRefusesWhatCannotBeSent) {
  struct Case {
    double amount;
    int decimals;
    std::uint64_t raw;  // 0: refused with `text`
    std::string text;
  };
  // 1.5 and 2.5 becoming 2 and 3 show that halves round away from zero, not to even. 1 at 19
  // decimals is 10^19, the largest allowed factor, and exactly 2^64 saturates to the maximum.
  // 1e-320 and 0.4 both round to 0 and are refused.
  const Case cases[] = {
      {1.5, 0, 2, ""},
      {2.5, 0, 3, ""},
      {0.1, 9, 100000000, ""},
      {18446744073709551616.0, 0, std::numeric_limits<std::uint64_t>::max(), ""},
      {1, 19, 10000000000000000000u, ""},
      {0, 6, 0, "Internal error: amount_ui must be > 0"},
      {-1, 6, 0, "Internal error: amount_ui must be > 0"},
      {std::nan(""), 6, 0, "Internal error: amount_ui must be > 0"},
      {1, 20, 0, "Internal error: decimals too large"},
      {1e300, 19, 0, "Internal error: computed raw amount invalid"},
      {1e-320, 0, 0, "Internal error: computed raw amount invalid"},
      {0.4, 0, 0, "Internal error: computed raw amount invalid"},
      {1e11, 9, 0, "Internal error: amount out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " / " + std::to_string(c.decimals));
    // The decimals pass through std::uint8_t as in production, and 20 is the first value refused.
    auto r = raw_token_amount(c.amount, static_cast<std::uint8_t>(c.decimals));
    if (c.text.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, c.raw);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.text);
    }
  }
}

// ---- against the local VM ----

class TokenOpsOnChainTest : public ::testing::TestWithParam<bool> {
 protected:
  // Each instance gets its own VM peer and temporary DB. Both keypairs receive 10'000'000'000
  // lamports and are stored as signing wallets in one box. authority creates a 6-decimal mint, and
  // the freeze test shows authority can freeze and thaw it while other cannot.
  void SetUp() override {
    HALVEK_REQUIRE_LITESVM(peer);
    db.use_in_session();
    session::set_rpc_url(peer.url());
    for (const auto* k : {&authority, &other}) peer.airdrop(k->pubkey(), 10'000'000'000);
    box = halvek::testing::insert_box_row(*db.conn(), "box");
    authority_id = halvek::testing::insert_signing_wallet(*db.conn(), box, "authority", authority);
    other_id = halvek::testing::insert_signing_wallet(*db.conn(), box, "other", other);
    mint = halvek::testing::create_test_mint(peer, authority, 6, authority.pubkey(), is_2022);
  }
  // The program id the mint was created under, expected in answers and rows.
  const Pubkey& program() const { return halvek::testing::token_program(is_2022); }

  // true runs every test against Token-2022, false against the classic token program.
  const bool is_2022 = GetParam();
  halvek::testing::LiteSvmPeer peer;
  halvek::testing::TempDb db;
  Keypair authority = Keypair::generate();
  Keypair other = Keypair::generate();
  std::string box, authority_id, other_id;
  Pubkey mint;
};

TEST_P(TokenOpsOnChainTest, CreateTwiceThenFreezeAndThaw) {
  // The padded mint checks that input is trimmed before parsing.
  const Json create = Json{{"input", {{"walletId", other_id}, {"mint", " " + mint.to_base58() + " "}}}};
  auto first = run("create_account", create, "account-create-progress");
  ASSERT_TRUE(first.answer) << first.answer.error();
  // Account creation reports only the starting and done stages.
  EXPECT_EQ(first.stages, stages({"starting", "done"}));
  const Pubkey ata = halvek::testing::ata_of(other.pubkey(), mint, is_2022);
  EXPECT_EQ(*first.answer, (Json{{"signature", (*first.answer)["signature"]},
                                 {"ata", ata.to_base58()},
                                 {"owner", other.pubkey().to_base58()},
                                 {"mint", mint.to_base58()},
                                 {"program", program().to_base58()}}));
  auto held = halvek::testing::read_token_account(peer, ata);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->owner, other.pubkey());
  EXPECT_EQ(held->program, program());
  // The creation row holds the full program id, a zero balance and zero decimals, not frozen, with
  // the local-create origin.
  const Json created_row = Json::array({other_id, mint.to_base58(), program().to_base58(), 0, 0, 0, "local-create"});
  EXPECT_EQ(account_row(*db.conn(), ata.to_base58()), created_row);

  // Idempotent on chain; the local row is reset until the next sync.
  peer.expire_blockhash();
  // The new blockhash makes the second transaction distinct. The row is altered here so the test
  // can see the second creation overwrite it.
  ASSERT_TRUE(db.conn()->execute("UPDATE accounts SET raw_balance = 5, decimals = 6, origin = 'transfer-sync'"));
  auto second = run("create_account", create, "account-create-progress");
  ASSERT_TRUE(second.answer) << second.answer.error();
  // Idempotent creation still sends a transaction, so a new signature comes back.
  EXPECT_NE((*second.answer)["signature"], (*first.answer)["signature"]);
  EXPECT_EQ(account_row(*db.conn(), ata.to_base58()), created_row);

  const Json by_authority = {
      {"walletId", authority_id}, {"tokenAccount", ata.to_base58() + "\n"}, {"mint", mint.to_base58()}};
  auto frozen = run("freeze_account", by_authority, "account-freeze-progress");
  ASSERT_TRUE(frozen.answer) << frozen.answer.error();
  EXPECT_TRUE((*frozen.answer).is_string());
  EXPECT_EQ(frozen.stages, stages({"starting", "done"}));
  EXPECT_TRUE(halvek::testing::read_token_account(peer, ata)->frozen);
  // Column 5 is is_frozen.
  EXPECT_EQ(account_row(*db.conn(), ata.to_base58())[5], 1);

  auto refused =
      run("thaw_account", {{"walletId", other_id}, {"tokenAccount", ata.to_base58()}, {"mint", mint.to_base58()}},
          "account-freeze-progress");
  // rfind at position 0 checks that the error starts with this prefix.
  EXPECT_EQ(error_of(refused.answer).rfind("Internal error: send: ", 0), 0u) << error_of(refused.answer);
  // The refusal names its reason, not only the program's code.
  EXPECT_TRUE(error_of(refused.answer)
                  .ends_with(std::string(" \u2014 owner does not match: the signer is not the required owner or "
                                         "authority (") +
                             (is_2022 ? "SPL Token-2022" : "SPL Token") + " OwnerMismatch)"))
      << error_of(refused.answer);
  EXPECT_EQ(refused.stages, stages({"starting", "error"}));
  // The refused thaw leaves the account frozen on chain.
  EXPECT_TRUE(halvek::testing::read_token_account(peer, ata)->frozen);

  auto thawed = run("thaw_account", by_authority, "account-freeze-progress");
  ASSERT_TRUE(thawed.answer) << thawed.answer.error();
  EXPECT_FALSE(halvek::testing::read_token_account(peer, ata)->frozen);
  // A successful thaw clears the local flag again.
  EXPECT_EQ(account_row(*db.conn(), ata.to_base58())[5], 0);

  refused =
      run("freeze_account", {{"walletId", other_id}, {"tokenAccount", ata.to_base58()}, {"mint", mint.to_base58()}},
          "account-freeze-progress");
  EXPECT_EQ(error_of(refused.answer).rfind("Internal error: send: ", 0), 0u) << error_of(refused.answer);
  EXPECT_EQ(refused.stages, stages({"starting", "error"}));
  // A freeze by a non-authority is refused too and leaves the account thawed.
  EXPECT_FALSE(halvek::testing::read_token_account(peer, ata)->frozen);
}

TEST_P(TokenOpsOnChainTest, TransferCreatesTheRecipientAccountAndSyncsBoth) {
  // The source holds 1000000 raw units, one token at 6 decimals.
  const Pubkey source = halvek::testing::create_funded_ata(peer, authority, authority.pubkey(), mint, is_2022, 1000000);
  const auto recipient = Keypair::generate().pubkey();
  const std::string recipient_id =
      halvek::testing::insert_wallet_row(*db.conn(), box, "recipient", recipient.to_base58());
  const Pubkey destination = halvek::testing::ata_of(recipient, mint, is_2022);
  // The recipient has no token account yet, so the transfer must create it.
  ASSERT_FALSE(peer.account(destination));

  // Null selects the classic program and "2022" selects Token-2022, matching the mint of each
  // instance.
  const Json program_text = is_2022 ? Json("2022") : Json(nullptr);
  // Mint and recipient are padded. The chain gets the trimmed keys, while the history row below
  // keeps the text as given.
  auto sent = run("account_transfer_tokens",
                  transfer_input(authority_id, source.to_base58(), " " + mint.to_base58(), recipient.to_base58() + " ",
                                 0.25, 6, program_text),
                  "account-transfer-progress");
  ASSERT_TRUE(sent.answer) << sent.answer.error();
  // A transfer with a history row adds the logging stage between starting and done.
  EXPECT_EQ(sent.stages, stages({"starting", "logging", "done"}));
  const std::string signature = (*sent.answer)["signature"].get<std::string>();
  // 0.25 at 6 decimals is 250000 raw units, which leaves 750000 at the source.
  EXPECT_EQ(halvek::testing::read_token_account(peer, source)->amount, 750000u);
  EXPECT_EQ(halvek::testing::read_token_account(peer, destination)->amount, 250000u);

  // Synced rows store the program in short form and the mint's real decimals, unlike the creation
  // row with its full program id.
  const std::string short_program = is_2022 ? "2022" : "classic";
  EXPECT_EQ(account_row(*db.conn(), source.to_base58()),
            Json::array({authority_id, mint.to_base58(), short_program, 750000, 6, 0, "transfer-sync"}));
  EXPECT_EQ(account_row(*db.conn(), destination.to_base58()),
            Json::array({recipient_id, mint.to_base58(), short_program, 250000, 6, 0, "transfer-sync"}));

  // Nineteen columns of the single history row; the last three are two null checks and a timestamp
  // check, each read as 0 or 1.
  auto history = db.conn()->query(
      "SELECT tx_id, watched_address, mint, symbol, network, direction, status, amount, network_fee, provider_fee, "
      "native_fee_symbol, token_decimals, from_address, to_address, internal, raw_data IS NULL, note IS NULL, cluster, "
      "timestamp > 0 FROM transactions");
  auto h = *history->next();
  ASSERT_TRUE(h);
  const std::string sender = authority.pubkey().to_base58();
  Json got = Json::array();
  // Each column is read by its stored type, so a single array can compare integer and text columns
  // together.
  for (int i = 0; i < 19; ++i)
    got.push_back(h->column_type(i) == sqlite::Type::Integer ? Json(*h->get_int64(i)) : Json(*h->get_text(i)));
  // The mint and recipient keep their padding from the input. amount is the raw 250000, and both
  // fees are 0.
  EXPECT_EQ(got, Json::array({signature, sender, " " + mint.to_base58(), "TKN", "solana", "out", "success", 250000, 0,
                              0, "SOL", 6, sender, recipient.to_base58() + " ", 0, 1, 1, "custom", 1}));

  // Again: the recipient's account exists, its creation is a no-op.
  peer.expire_blockhash();
  // This time the recipient's account exists, so its creation is a no-op and the balance simply
  // grows to 500000.
  auto again = run(
      "account_transfer_tokens",
      transfer_input(authority_id, source.to_base58(), mint.to_base58(), recipient.to_base58(), 0.25, 6, program_text),
      "account-transfer-progress");
  ASSERT_TRUE(again.answer) << again.answer.error();
  EXPECT_EQ(halvek::testing::read_token_account(peer, destination)->amount, 500000u);
  EXPECT_EQ(account_row(*db.conn(), destination.to_base58())[3], 500000);
}

TEST_P(TokenOpsOnChainTest, WrongRegisterDecimalsMoveNothing) {
  const Pubkey source = halvek::testing::create_funded_ata(peer, authority, authority.pubkey(), mint, is_2022, 1000000);
  const auto recipient = Keypair::generate().pubkey();
  const Json program_text = is_2022 ? Json("2022") : Json(nullptr);
  // The mint has 6 decimals; a register entry of 3 would otherwise move a thousand times the amount.
  auto sent =
      run("account_transfer_tokens",
          transfer_input(authority_id, source.to_base58(), mint.to_base58(), recipient.to_base58(), 1, 3, program_text),
          "account-transfer-progress");
  // 1 at 3 decimals is 1000 raw units. TransferChecked refuses decimals 3 for a 6-decimal mint, so
  // the transaction fails at sending.
  EXPECT_EQ(error_of(sent.answer).rfind("Internal error: send: ", 0), 0u) << error_of(sent.answer);
  EXPECT_EQ(sent.stages, stages({"starting", "error"}));
  EXPECT_EQ(halvek::testing::read_token_account(peer, source)->amount, 1000000u);
  // Creation shares the transaction with the refused transfer, so no recipient account appears
  // either.
  EXPECT_FALSE(peer.account(halvek::testing::ata_of(recipient, mint, is_2022)));
  // No history row is left behind by this refused send.
  EXPECT_EQ(halvek::testing::query_int(*db.conn(), "SELECT COUNT(*) FROM transactions"), 0);

  // The other program's id for this mint fails at sending as well.
  auto wrong_program = run("account_transfer_tokens",
                           transfer_input(authority_id, source.to_base58(), mint.to_base58(), recipient.to_base58(), 1,
                                          6, is_2022 ? Json("classic") : Json("2022")),
                           "account-transfer-progress");
  // Naming the other token program for this mint also fails at sending, and the balance stays
  // unchanged.
  EXPECT_EQ(error_of(wrong_program.answer).rfind("Internal error: send: ", 0), 0u) << error_of(wrong_program.answer);
  EXPECT_EQ(halvek::testing::read_token_account(peer, source)->amount, 1000000u);
}

// Names the instances Classic and Token2022.
INSTANTIATE_TEST_SUITE_P(Programs, TokenOpsOnChainTest, ::testing::Values(false, true), [](const auto& info) {
  return info.param ? std::string("Token2022") : std::string("Classic");
});

// ---- against the scripted peer ----

class TokenOpsFakeTest : public ::testing::Test {
 protected:
  // Three wallets are set up. One has a signing vault, one is watch-only with no vault, and the
  // EVM wallet's vault secret is not a Solana keypair, which drives the signing-key errors.
  void SetUp() override {
    db.use_in_session();
    session::set_rpc_url(rpc.url());
    box = halvek::testing::insert_box_row(*db.conn(), "box");
    signer_id = halvek::testing::insert_signing_wallet(*db.conn(), box, "signer", signer);
    watch_id = halvek::testing::insert_wallet_row(*db.conn(), box, "watch", Keypair::generate().pubkey().to_base58());
    evm_id = halvek::testing::insert_wallet_row(*db.conn(), box, "evm", "0x" + std::string(40, 'c'), "evm_secp256k1");
    ASSERT_TRUE(db.conn()->execute(
        "INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES ('v', ?1, 'm', ?2)",
        {evm_id, "0x" + std::string(64, 'd')}));
  }
  // getAccountInfo of the mint answers an account owned by `owner`, or none.
  void mint_owned_by(const std::optional<std::string>& owner) {
    // Replaces the getAccountInfo handler. Without an owner the value is null, which surfaces as
    // AccountNotFound.
    rpc.on("getAccountInfo", [owner](const Json&) -> RpcReply {
      if (!owner) return FakeRpc::with_context(nullptr);
      return FakeRpc::with_context({{"lamports", 1461600},
                                    {"owner", *owner},
                                    {"data", Json::array({"", "base64"})},
                                    {"executable", false},
                                    {"rentEpoch", 0},
                                    {"space", 82}});
    });
  }
  // The number of sendTransaction calls the fake received.
  std::size_t sends() const { return rpc.count("sendTransaction"); }

  FakeRpc rpc;
  halvek::testing::TempDb db;
  Keypair signer = Keypair::generate();
  std::string box, signer_id, watch_id, evm_id;
  std::string mint = Keypair::generate().pubkey().to_base58();
};

TEST_F(TokenOpsFakeTest, DetectionAndTheProgramHint) {
  mint_owned_by(std::nullopt);
  auto r = run("create_account", {{"input", {{"walletId", signer_id}, {"mint", mint}}}}, "account-create-progress");
  // With no readable mint and no hint, creation stops with the detection error.
  EXPECT_EQ(error_of(r.answer), "Internal error: mint info: AccountNotFound: pubkey=" + mint);
  EXPECT_EQ(r.stages, stages({"starting", "error"}));
  // Freeze takes no hint, so it fails the same way.
  r = run("freeze_account", {{"walletId", signer_id}, {"tokenAccount", mint}, {"mint", mint}},
          "account-freeze-progress");
  EXPECT_EQ(error_of(r.answer), "Internal error: mint info: AccountNotFound: pubkey=" + mint);

  // A mint owned by the system program is not a token mint; freeze and thaw both refuse it before
  // sending.
  mint_owned_by(mint::kSystemProgramId);
  for (const char* command : {"freeze_account", "thaw_account"}) {
    r = run(command, {{"walletId", signer_id}, {"tokenAccount", mint}, {"mint", mint}}, "account-freeze-progress");
    EXPECT_EQ(error_of(r.answer),
              "Internal error: mint owner 11111111111111111111111111111111 ist kein SPL Token Programm");
    EXPECT_EQ(r.stages, stages({"starting", "error"}));
  }
  // None of the failures above reached sendTransaction.
  EXPECT_EQ(sends(), 0u);

  // With a hint the creation goes on when the mint cannot be read; only "2022" exactly selects Token-2022.
  const auto owner = signer.pubkey();
  const auto mint_key = *Pubkey::parse(mint);
  struct Case {
    Json hint;
    bool is_2022;
  };
  // Only the exact "2022" selects Token-2022. A trailing space, another spelling or the empty
  // string all fall back to classic.
  for (const auto& c : {Case{"2022", true}, Case{"2022 ", false}, Case{"token2022", false}, Case{"", false}}) {
    SCOPED_TRACE(json::dump(c.hint));
    r = run("create_account", {{"input", {{"walletId", signer_id}, {"mint", mint}, {"program", c.hint}}}},
            "account-create-progress");
    ASSERT_TRUE(r.answer) << r.answer.error();
    const Pubkey ata = halvek::testing::ata_of(owner, mint_key, c.is_2022);
    EXPECT_EQ((*r.answer)["ata"], ata.to_base58());
    EXPECT_EQ((*r.answer)["program"], halvek::testing::token_program(c.is_2022).to_base58());
    // The single instruction is the idempotent creation: account 1 is the derived ATA and account
    // 5 the chosen token program.
    const auto ixs = rpc.sent_transactions().back().message.instructions_with_metas();
    ASSERT_EQ(ixs.size(), 1u);
    EXPECT_EQ(ixs[0].program_id, mint::associated_token_program_id());
    EXPECT_EQ(ixs[0].accounts[1].pubkey, ata);
    EXPECT_EQ(ixs[0].accounts[5].pubkey, halvek::testing::token_program(c.is_2022));
  }
  // A readable mint wins over the hint.
  mint_owned_by(mint::kToken2022ProgramId);
  // The mint now reads as Token-2022, so the "classic" hint is ignored.
  r = run("create_account", {{"input", {{"walletId", signer_id}, {"mint", mint}, {"program", "classic"}}}},
          "account-create-progress");
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ((*r.answer)["program"], mint::kToken2022ProgramId);
}

TEST_F(TokenOpsFakeTest, SessionAndVaultFailuresStopAfterStarting) {
  struct Case {
    std::string wallet_id;
    std::string text;
  };
  // The text expected once the session is logged out.
  const std::string sealed = "This App hasn't been unsealed yet. ??????";
  // An unknown id, a watch-only wallet without a vault, and a known id with a trailing space all
  // report the wallet as not found.
  const Case cases[] = {
      {"nope", "Wallet not found: nope"},
      {watch_id, "Wallet not found: " + watch_id},
      {signer_id + " ", "Wallet not found: " + signer_id + " "},
  };
  // Every command stops after its starting stage with the same text. The transfer passes amount 0,
  // which shows the wallet error is reported ahead of the amount.
  auto all_commands = [&](const std::string& wallet_id, const std::string& text) {
    auto r = run("create_account", {{"input", {{"walletId", wallet_id}, {"mint", mint}}}}, "account-create-progress");
    EXPECT_EQ(error_of(r.answer), text);
    EXPECT_EQ(r.stages, stages({"starting"}));
    for (const char* command : {"freeze_account", "thaw_account"}) {
      r = run(command, {{"walletId", wallet_id}, {"tokenAccount", mint}, {"mint", mint}}, "account-freeze-progress");
      EXPECT_EQ(error_of(r.answer), text);
      EXPECT_EQ(r.stages, stages({"starting"}));
    }
    r = run("account_transfer_tokens", transfer_input(wallet_id, mint, mint, mint, 0, 6), "account-transfer-progress");
    EXPECT_EQ(error_of(r.answer), text);
    EXPECT_EQ(r.stages, stages({"starting"}));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    all_commands(c.wallet_id, c.text);
  }
  // After logout even the signing wallet is refused, with the sealed text.
  session::logout();
  all_commands(signer_id, sealed);
  // None of the cases reached the RPC.
  EXPECT_EQ(rpc.calls().size(), 0u);

  // A missing walletId fails in argument parsing, before any progress stage is emitted.
  auto r = run("create_account", {{"input", {{"mint", mint}}}}, "account-create-progress");
  EXPECT_EQ(error_of(r.answer), "invalid args `input` for command `create_account`: missing field `walletId`");
  EXPECT_TRUE(r.stages.empty());
}

TEST_F(TokenOpsFakeTest, InputErrorsSendNoRequest) {
  const std::string secret = signer.to_base58().reveal();
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // Signing-key errors win over pubkey errors. The padded pubkey inputs appear trimmed inside the
  // messages.
  const Case cases[] = {
      {"create_account",
       {{"input", {{"walletId", evm_id}, {"mint", mint}}}},
       "Internal error: signing key: keypair is not valid base58"},
      {"create_account",
       {{"input", {{"walletId", signer_id}, {"mint", " bad "}}}},
       "Internal error: mint: invalid pubkey `bad`: String is the wrong size"},
      {"freeze_account",
       {{"walletId", signer_id}, {"tokenAccount", "\tx0 "}, {"mint", mint}},
       "Internal error: token_account: invalid pubkey `x0`: Invalid Base58 string"},
      {"thaw_account",
       {{"walletId", evm_id}, {"tokenAccount", mint}, {"mint", mint}},
       "Internal error: signing key: keypair is not valid base58"},
      {"account_transfer_tokens", transfer_input(evm_id, mint, mint, mint, 1, 6),
       "Internal error: signing key: keypair is not valid base58"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, "m", mint, 1, 6),
       "Internal error: mint: invalid pubkey `m`: String is the wrong size"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, mint, " 0x ", 1, 6),
       "Internal error: recipient_pubkey: invalid pubkey `0x`: Invalid Base58 string"},
      {"account_transfer_tokens", transfer_input(signer_id, "", mint, mint, 1, 6),
       "Internal error: from_token_account: invalid pubkey ``: String is the wrong size"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, mint, mint, 0, 6), "amount_ui must be > 0"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, mint, mint, -2, 6), "amount_ui must be > 0"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, mint, mint, 1e300, 255),
       "amount_ui invalid for decimals"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, mint, mint, 1, 20),
       "Internal error: decimals too large"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, mint, mint, 1e11, 9),
       "Internal error: amount out of range"},
      {"account_transfer_tokens", transfer_input(signer_id, mint, mint, mint, 0.4, 0),
       "Internal error: computed raw amount invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Picks the progress event that each command emits.
    const std::string event = c.command == "create_account"            ? "account-create-progress"
                              : c.command == "account_transfer_tokens" ? "account-transfer-progress"
                                                                       : "account-freeze-progress";
    auto r = run(c.command, c.args, event);
    // The amount texts without the Internal error prefix, and the text for 255 decimals, differ
    // from the texts raw_token_amount itself returns.
    EXPECT_EQ(error_of(r.answer), c.text);
    EXPECT_EQ(r.stages, stages({"starting", "error"}));
    // No error text may contain the signer's secret.
    EXPECT_EQ(error_of(r.answer).find(secret), std::string::npos);
    // Every case fails before any RPC call.
    EXPECT_EQ(rpc.calls().size(), 0u);
  }
}

TEST_F(TokenOpsFakeTest, TransferSendsTransferCheckedAndOnlyWarnsAfterConfirmation) {
  const auto recipient = Keypair::generate().pubkey();
  const auto source = Keypair::generate().pubkey();
  // Only the recipient's account lookup gets an RPC error, so only the recipient sync fails.
  rpc.on("getTokenAccountsByOwner", [recipient](const Json& params) -> RpcReply {
    if (params[0] == recipient.to_base58()) return RpcReply::error(-32005, "Node is unhealthy");
    return FakeRpc::with_context(Json::array());
  });
  ::testing::internal::CaptureStderr();
  auto r =
      run("account_transfer_tokens", transfer_input(signer_id, source.to_base58(), mint, recipient.to_base58(), 1.5, 0),
          "account-transfer-progress");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ(r.stages, stages({"starting", "logging", "done"}));
  const std::string line = "warning: sync_wallet_accounts_to_db(recipient " + recipient.to_base58() +
                           ") failed: Internal error: get_token_accounts_by_owner: ";
  // The warning names the recipient sync and carries the RPC error text.
  EXPECT_EQ(err.rfind(line, 0), 0u) << err;
  // Exactly one line, because the sender sync succeeded.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

  const auto tx = rpc.sent_transactions().back();
  EXPECT_EQ((*r.answer)["signature"], tx.signature().to_base58());
  const auto ixs = tx.message.instructions_with_metas();
  ASSERT_EQ(ixs.size(), 2u);
  const auto mint_key = *Pubkey::parse(mint);
  const Pubkey destination = halvek::testing::ata_of(recipient, mint_key, false);
  EXPECT_EQ(ixs[0].program_id, mint::associated_token_program_id());
  // Built for 1.5 rounded to raw 2 at 0 decimals, and for the classic program because program is
  // null.
  const auto checked =
      mint::ix_transfer_checked(mint::spl_token_program_id(), source, mint_key, destination, signer.pubkey(), 2, 0);
  EXPECT_EQ(ixs[1].program_id, checked.program_id);
  EXPECT_EQ(ixs[1].data, checked.data);
  // The first data byte is pinned as well, not only matched against the helper's output.
  EXPECT_EQ(ixs[1].data[0], 12);
  ASSERT_EQ(ixs[1].accounts.size(), 4u);
  // All four account keys must appear in the helper's order.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ixs[1].accounts[i].pubkey, checked.accounts[i].pubkey);
  {
    auto amount = db.conn()->query("SELECT amount, token_decimals, cluster FROM transactions");
    auto row = *amount->next();
    ASSERT_TRUE(row);
    EXPECT_EQ(*row->get_int64(0), 2);  // 1.5 rounded half away from zero
    EXPECT_EQ(*row->get_int64(1), 0);
    EXPECT_EQ(*row->get_text(2), "custom");
  }

  // A history that cannot be written changes nothing but a warning line.
  ASSERT_TRUE(db.conn()->execute("DROP TABLE transactions"));
  ::testing::internal::CaptureStderr();
  // Sends to the signer itself. With the history table dropped the send still succeeds, and
  // logging only warns.
  r = run("account_transfer_tokens",
          transfer_input(signer_id, source.to_base58(), mint, signer.pubkey().to_base58(), 1, 0),
          "account-transfer-progress");
  const std::string err2 = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ(r.stages, stages({"starting", "logging", "done"}));
  // The warning carries the SQLite error text.
  EXPECT_EQ(
      err2.rfind("warning: account_transfer_tokens DB log failed: SQLite failure: `no such table: transactions", 0), 0u)
      << err2;
}

// A send whose connection broke once the request was read: the transfer ends as the chain
// decided, logged when it landed, and with its signature when it expired unseen.
TEST_F(TokenOpsFakeTest, TransferWhoseSendAnswerWasLostEndsAsTheChainDecided) {
  // Both syncs find no accounts here, so they cannot fail.
  rpc.on_result("getTokenAccountsByOwner", FakeRpc::with_context(Json::array()));
  const auto source = Keypair::generate().pubkey();
  struct Case {
    const char* name;
    bool landed;
  };
  for (const Case c : {Case{"landed", true}, Case{"expired unseen", false}}) {
    SCOPED_TRACE(c.name);
    const auto recipient = Keypair::generate().pubkey();
    // Wraps the previous handler so the transaction is still recorded, then answers as if the
    // connection had closed.
    rpc.on("sendTransaction", [keep = rpc.handler("sendTransaction")](const Json& p) {
      keep(p);
      return RpcReply::closed();
    });
    // In the expired case the status lookup finds nothing and the blockhash is no longer valid.
    if (!c.landed) {
      rpc.on_result("getSignatureStatuses", FakeRpc::with_context(Json::array({nullptr})));
      rpc.set_blockhash_valid(false);
    }
    const auto rows_before = halvek::testing::query_int(*db.conn(), "SELECT COUNT(*) FROM transactions");
    const std::size_t sends_before = sends();
    auto r =
        run("account_transfer_tokens", transfer_input(signer_id, source.to_base58(), mint, recipient.to_base58(), 1, 0),
            "account-transfer-progress");
    // A lost answer is never followed by a second send.
    ASSERT_EQ(sends(), sends_before + 1);  // never sent again
    const std::string signature = rpc.sent_transactions().back().signature().to_base58();
    const auto rows = halvek::testing::query_int(*db.conn(), "SELECT COUNT(*) FROM transactions");
    if (c.landed) {
      ASSERT_TRUE(r.answer) << r.answer.error();
      EXPECT_EQ((*r.answer)["signature"], signature);
      EXPECT_EQ(r.stages, stages({"starting", "logging", "done"}));
      EXPECT_EQ(rows, rows_before + 1);
    } else {
      ASSERT_FALSE(r.answer);
      EXPECT_EQ(r.answer.error(),
                "Internal error: send: transaction " + signature + " expired before it landed; nothing was executed");
      EXPECT_EQ(r.stages, stages({"starting", "error"}));
      // Kept in the history as what it is: sent, and expired without landing.
      EXPECT_EQ(rows, rows_before + 1);
      auto row = db.conn()->query("SELECT status FROM transactions WHERE tx_id = ?1;", {signature})->next();
      ASSERT_TRUE(row && *row);
      // The pending row is kept and marked expired instead of being dropped.
      EXPECT_EQ(*(**row).get_text(0), "expired");
    }
  }
}

// The second vault read, the re-syncs and the history row all stay in the database the transfer
// began with, though another one is unsealed while it waits for the chain.
TEST_F(TokenOpsFakeTest, TransferWritesOnlyToTheDatabaseItBeganWith) {
  // A second database that the blockhash handler unseals while the transfer is in flight.
  halvek::testing::TempDb later;
  const std::string url = rpc.url();
  const std::string hash = rpc.blockhash().to_base58();
  // Runs inside the transfer: it logs out, switches the session to later, restores the RPC URL,
  // and then answers the blockhash.
  rpc.on("getLatestBlockhash", [&](const Json&) -> RpcReply {
    session::logout();
    later.use_in_session();
    session::set_rpc_url(url);
    return FakeRpc::with_context({{"blockhash", hash}, {"lastValidBlockHeight", 300}});
  });
  const std::string owner = signer.pubkey().to_base58();
  const std::string held = Keypair::generate().pubkey().to_base58();
  // The signer owns one classic account holding 5 raw units at 0 decimals; every other query gets
  // an empty list.
  rpc.on("getTokenAccountsByOwner", [&](const Json& params) -> RpcReply {
    if (params[0] != owner || params[1]["programId"] != mint::kSplTokenProgramId)
      return FakeRpc::with_context(Json::array());
    const Json info = {{"isNative", false},
                       {"mint", mint},
                       {"owner", owner},
                       {"state", "initialized"},
                       {"tokenAmount", {{"amount", "5"}, {"decimals", 0}, {"uiAmount", 5.0}}}};
    const Json data = {{"program", "spl-token"}, {"parsed", {{"type", "account"}, {"info", info}}}, {"space", 165}};
    return FakeRpc::with_context(Json::array({{{"pubkey", held},
                                               {"account",
                                                {{"lamports", 2039280},
                                                 {"owner", mint::kSplTokenProgramId},
                                                 {"executable", false},
                                                 {"rentEpoch", 0},
                                                 {"space", 165},
                                                 {"data", data}}}}}));
  });
  const auto recipient = Keypair::generate().pubkey();
  auto r = run("account_transfer_tokens",
               transfer_input(signer_id, Keypair::generate().pubkey().to_base58(), mint, recipient.to_base58(), 1, 0),
               "account-transfer-progress");
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ(r.stages, stages({"starting", "logging", "done"}));
  // The sync row landed in the first DB with the sync origin.
  EXPECT_EQ(account_row(*db.conn(), held), Json::array({signer_id, mint, "classic", 5, 0, 0, kOriginSync}));
  EXPECT_EQ(halvek::testing::query_int(*db.conn(), "SELECT COUNT(*) FROM transactions"), 1);
  // The database unsealed mid-transfer received neither the history row nor any account row.
  EXPECT_EQ(halvek::testing::query_int(*later.conn(), "SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(halvek::testing::query_int(*later.conn(), "SELECT COUNT(*) FROM accounts"), 0);
}

}  // namespace
}  // namespace halvek::account
