// The on-chain mint commands against the scripted peer: input errors before any request, the
// failure texts and stages, and the transactions they send.
#include <gtest/gtest.h>

#include "domains/mint/instructions.hpp"
#include "domains/mint/manager.hpp"
#include "platform/encoding/base58.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/failing_rpc.hpp"
#include "support/fake_rpc.hpp"
#include "support/litesvm_peer.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"
#include "support/token_fixtures.hpp"

namespace halvek::mint {
namespace {

using halvek::testing::FakeRpc;
using halvek::testing::invoke;
using halvek::testing::RecordingApp;
using halvek::testing::RpcReply;

// Turns a success into a marked string, so an error comparison against a success fails with the
// answer's JSON in the message.
std::string error_of(const Answer& a) { return a ? "<success: " + json::dump(*a) + ">" : a.error(); }

class MintNetTest : public ::testing::Test {
 protected:
  // Each test points the session at its own scripted peer, and logging out afterwards keeps
  // session state from reaching the next test.
  void SetUp() override { session::set_rpc_url(rpc.url()); }
  void TearDown() override { session::logout(); }

  // getAccountInfo answers a mint account owned by `owner`, or none.
  void mint_owned_by(const std::optional<std::string>& owner) {
    rpc.on("getAccountInfo", [owner](const Json&) -> RpcReply {
      // With no owner the value is null, which the client reports as a missing account (the
      // AccountNotFound case below).
      if (!owner) return FakeRpc::with_context(nullptr);
      // An 82-byte account with empty data; only its owner matters to the operations under test.
      return FakeRpc::with_context({{"lamports", 1461600},
                                    {"owner", *owner},
                                    {"data", Json::array({"", "base64"})},
                                    {"executable", false},
                                    {"rentEpoch", 0},
                                    {"space", 82}});
    });
  }

  struct Run {
    Answer answer;
    std::vector<Json> stages;
  };
  // A fresh RecordingApp per run keeps stages to this command's events; an empty event name
  // returns no stages.
  Run run(const std::string& command, Json args, std::string_view event = "") {
    auto app = std::make_shared<RecordingApp>();
    auto r = invoke(command, std::move(args), app);
    return {std::move(r.answer), event.empty() ? std::vector<Json>{} : app->payloads(event)};
  }

  FakeRpc rpc;
  // Each test gets a new payer, and secret is its full keypair in base58, the form the commands
  // take.
  solana::Keypair payer = solana::Keypair::generate();
  std::string secret = payer.to_base58().reveal();
};

// Builds the expected list of stage payloads from plain words.
std::vector<Json> stages(std::initializer_list<const char*> words) {
  std::vector<Json> out;
  for (const char* w : words) out.emplace_back(w);
  return out;
}

TEST_F(MintNetTest, InputErrorsSendNoRequest) {
  // A well-formed key unknown to the peer, so each case fails only on its intended field. For the
  // padded recipient_owner, the expected text depends on this key's length. A 44-character key
  // makes the padded text too long, so the size error is reported; a shorter key stays in range,
  // so the blank is reported as invalid Base58.
  const std::string valid = solana::Keypair::generate().pubkey().to_base58();
  // A hex address, which the base58 decoder refuses.
  const std::string evm = "0x" + std::string(64, 'b');
  // Valid base58 for 32 bytes: decoding succeeds and the length check refuses it.
  const std::string seed_only = encoding::base58_encode(std::vector<std::uint8_t>(32, 7));
  // 64 equal bytes decode and pass the length check, but the second half is not the public key of
  // the first.
  std::vector<std::uint8_t> mismatched(64, 7);
  const std::string wrong_half = encoding::base58_encode(mismatched);
  struct Case {
    std::string command;
    Json input;
    std::string text;
  };
  // Each case fails on one field. A recipient of " " is non-empty, so it is parsed and refused.
  // Amount 0 wins over a garbage secret. The mint is trimmed to "bad0", whose 0 is outside Base58.
  // A secret with a leading blank is accepted, while a blank mint trims to the empty string.
  const Case cases[] = {
      {"mint_create_onchain",
       {{"base58_secret", secret}, {"decimals", 6}, {"recipient_owner", " "}},
       "recipient: invalid pubkey ` `: Invalid Base58 string"},
      {"mint_create_onchain",
       {{"base58_secret", secret}, {"decimals", 6}, {"freeze_authority", "x"}},
       "freeze_authority: invalid pubkey `x`: String is the wrong size"},
      {"mint_create_onchain", {{"base58_secret", evm}, {"decimals", 6}}, "base58_secret: keypair is not valid base58"},
      {"mint_create_onchain",
       {{"base58_secret", seed_only}, {"decimals", 6}},
       "base58_secret: keypair must be 64 bytes"},
      {"mint_create_onchain",
       {{"base58_secret", wrong_half}, {"decimals", 6}},
       "base58_secret: keypair's public half does not belong to its secret half"},
      {"mint_mint_to_existing", {{"base58_secret", "garbage"}, {"mint", valid}, {"amount", 0}}, "amount must be > 0"},
      {"mint_mint_to_existing",
       {{"base58_secret", secret}, {"mint", " bad0\t"}, {"amount", 1}},
       "mint: invalid pubkey `bad0`: Invalid Base58 string"},
      {"mint_mint_to_existing",
       {{"base58_secret", secret}, {"mint", valid}, {"amount", 1}, {"recipient_owner", " " + valid}},
       "recipient_owner: invalid pubkey ` " + valid +
           "`: " + (valid.size() < 44 ? "Invalid Base58 string" : "String is the wrong size")},
      {"mint_set_mint_authority",
       {{"base58_secret", secret}, {"mint", valid}, {"authority_type", "Mint"}},
       "invalid authority_type `Mint`"},
      {"mint_set_mint_authority",
       {{"base58_secret", secret}, {"mint", valid}, {"authority_type", "freeze "}},
       "invalid authority_type `freeze `"},
      {"mint_set_mint_authority",
       {{"base58_secret", secret}, {"mint", valid}, {"authority_type", "mint"}, {"new_authority", " " + valid + " "}},
       "new_authority: invalid pubkey ` " + valid + " `: String is the wrong size"},
      {"mint_set_mint_authority",
       {{"base58_secret", " " + secret}, {"mint", "  "}, {"authority_type", "mint"}},
       "mint: invalid pubkey ``: String is the wrong size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only create and mint-more report progress. Set-authority emits no stages, so its cases check
    // only the answer and the request count.
    const std::string_view event = c.command == "mint_create_onchain"     ? "mint-create-progress"
                                   : c.command == "mint_mint_to_existing" ? "mint-more-progress"
                                                                          : "";
    auto r = run(c.command, {{"input", c.input}}, event);
    EXPECT_EQ(error_of(r.answer), c.text);
    if (!event.empty()) {
      // Input failures still emit starting before error, so the checks run after the command has
      // begun.
      EXPECT_EQ(r.stages, stages({"starting", "error"}));
    }
    // The peer's call log is cumulative for the test, so zero after every case means none of them
    // reached the network.
    EXPECT_EQ(rpc.calls().size(), 0u);
  }
  // The info command trims the address, then reports a bad one in its own words.
  auto info = run("mint_get_onchain_info", {{"mintAddress", " bad "}});
  EXPECT_EQ(error_of(info.answer), "invalid mint address `bad`: String is the wrong size");
  EXPECT_EQ(rpc.calls().size(), 0u);
}

TEST_F(MintNetTest, ArgumentRecordsAreReadByKeyOrPosition) {
  // Four positional values for a six-field record are refused by length before the command starts,
  // so no progress is emitted.
  auto r = run("mint_create_onchain", {{"input", Json::array({secret, 6, nullptr, nullptr})}}, "mint-create-progress");
  EXPECT_EQ(error_of(r.answer),
            "invalid args `input` for command `mint_create_onchain`: invalid length 4, expected struct CreateMintInput "
            "with 6 elements");
  EXPECT_TRUE(r.stages.empty());
  // A keyed record without amount fails decoding before the mint text "m" is looked at.
  r = run("mint_mint_to_existing", {{"input", {{"base58_secret", secret}, {"mint", "m"}}}});
  EXPECT_EQ(error_of(r.answer), "invalid args `input` for command `mint_mint_to_existing`: missing field `amount`");
  r = run("mint_set_mint_authority", {{"input", 5}});
  EXPECT_EQ(error_of(r.answer),
            "invalid args `input` for command `mint_set_mint_authority`: invalid type: integer `5`, expected struct "
            "SetMintAuthorityInput");
  // A shifted positional record names the type it found, never the string it holds.
  r = run("mint_create_onchain", {{"input", Json::array({6, secret, nullptr, nullptr, nullptr, nullptr})}});
  EXPECT_EQ(error_of(r.answer),
            "invalid args `input` for command `mint_create_onchain`: invalid type: integer `6`, expected a string");
  // A complete positional record in field order; "2022" in fourth place, the program, selects
  // Token-2022.
  r = run("mint_create_onchain", {{"input", Json::array({secret, 6, 0, "2022", "", ""})}}, "mint-create-progress");
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ((*r.answer)["program"], kToken2022ProgramId);
}

TEST_F(MintNetTest, NetworkFailuresCarryTheirPrefix) {
  struct Case {
    std::string method;
    std::string prefix;
  };
  // One queued error per case, for the methods creation reaches in order: rent query, blockhash,
  // send. Each failure stops the command at that stage with that prefix.
  const Case cases[] = {{"getMinimumBalanceForRentExemption", "rent: "},
                        {"getLatestBlockhash", "blockhash: "},
                        {"sendTransaction", "send: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    rpc.push(c.method, RpcReply::error(-32005, "Node is behind"));
    auto r =
        run("mint_create_onchain", {{"input", {{"base58_secret", secret}, {"decimals", 2}}}}, "mint-create-progress");
    EXPECT_EQ(error_of(r.answer).rfind(c.prefix, 0), 0u) << error_of(r.answer);
    // The failure text never contains the secret.
    EXPECT_EQ(error_of(r.answer).find(secret), std::string::npos);
    EXPECT_EQ(r.stages, stages({"starting", "error"}));
  }
  // Gets mint-more past its owner lookup, so the blockhash failure is the one reported.
  mint_owned_by(kSplTokenProgramId);
  rpc.push("getLatestBlockhash", RpcReply::error(-32005, "Node is behind"));
  auto more = run("mint_mint_to_existing",
                  {{"input", {{"base58_secret", secret}, {"mint", payer.pubkey().to_base58()}, {"amount", 5}}}},
                  "mint-more-progress");
  EXPECT_EQ(error_of(more.answer).rfind("blockhash: ", 0), 0u) << error_of(more.answer);
  EXPECT_EQ(more.stages, stages({"starting", "error"}));
  // The owner handler set above still answers, so set-authority reaches the send. A simulation
  // refusal there carries the send prefix.
  rpc.push("sendTransaction", RpcReply::error(-32002, "Transaction simulation failed: owner does not match"));
  auto set =
      run("mint_set_mint_authority",
          {{"input", {{"base58_secret", secret}, {"mint", payer.pubkey().to_base58()}, {"authority_type", "freeze"}}}});
  EXPECT_EQ(error_of(set.answer).rfind("send: ", 0), 0u) << error_of(set.answer);
}

TEST_F(MintNetTest, ExistingMintsTakeTheProgramThatOwnsThem) {
  const std::string mint = solana::Keypair::generate().pubkey().to_base58();
  // Both inputs name a program, which the commands ignore in favour of the mint's owner.
  const Json more = {{"base58_secret", secret}, {"mint", mint}, {"amount", 5}, {"program", "2022"}};
  const Json set = {{"base58_secret", secret}, {"mint", mint}, {"authority_type", "mint"}, {"program", "classic"}};
  struct Case {
    std::optional<std::string> owner;
    std::string failure;  // empty: sent, with the owner as program
  };
  // The two token programs as owners succeed; a missing account and a system-owned account both
  // fail before any transaction is sent.
  const Case cases[] = {
      {kSplTokenProgramId, ""},
      {kToken2022ProgramId, ""},
      {std::nullopt, "mint info: AccountNotFound: pubkey=" + mint},
      {kSystemProgramId, std::string("mint owner ") + kSystemProgramId + " ist kein SPL Token Programm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner.value_or("none"));
    mint_owned_by(c.owner);
    for (const auto& [command, input] :
         {std::pair{"mint_mint_to_existing", more}, std::pair{"mint_set_mint_authority", set}}) {
      // Counted before the call, so a failing case can check that nothing was added.
      const std::size_t sent = rpc.sent_transactions().size();
      auto r = run(command, {{"input", input}});
      if (!c.failure.empty()) {
        EXPECT_EQ(error_of(r.answer), c.failure);
        EXPECT_EQ(rpc.sent_transactions().size(), sent);
        continue;
      }
      ASSERT_TRUE(r.answer) << r.answer.error();
      // Every instruction not from the associated token program must target the owner program,
      // whatever the request named.
      for (const auto& ix : rpc.sent_transactions().back().message.instructions_with_metas()) {
        if (ix.program_id != associated_token_program_id()) {
          EXPECT_EQ(ix.program_id.to_base58(), *c.owner);
        }
      }
    }
  }
}

TEST_F(MintNetTest, CreationWithoutSupplySendsTwoInstructions) {
  // null, "classic", "token2022" and "2022 " all give the classic program; only the exact "2022"
  // gives Token-2022.
  for (const Json& program : {Json(nullptr), Json("classic"), Json("token2022"), Json("2022 "), Json("2022")}) {
    SCOPED_TRACE(json::dump(program));
    // Zero supply and empty recipient and freeze texts take the path with no supply, the payer as
    // recipient and no freeze authority.
    auto r = run("mint_create_onchain",
                 {{"input",
                   {{"base58_secret", secret},
                    {"decimals", 9},
                    {"initial_supply", 0},
                    {"program", program},
                    {"recipient_owner", ""},
                    {"freeze_authority", ""}}}},
                 "mint-create-progress");
    ASSERT_TRUE(r.answer) << r.answer.error();
    const bool is_2022 = program == "2022";
    EXPECT_EQ((*r.answer)["program"], is_2022 ? kToken2022ProgramId : kSplTokenProgramId);
    // No supply means the answer has no mint_to signature and no recipient account.
    EXPECT_TRUE((*r.answer)["sig_mint_to"].is_null());
    EXPECT_TRUE((*r.answer)["recipient_ata"].is_null());
    EXPECT_EQ(r.stages, stages({"starting", "done"}));
    // The last sent transaction belongs to this run, and its signature is what the answer reports.
    const auto tx = rpc.sent_transactions().back();
    EXPECT_EQ(tx.signature().to_base58(), (*r.answer)["sig_create"]);
    const auto ixs = tx.message.instructions_with_metas();
    ASSERT_EQ(ixs.size(), 2u);
    EXPECT_EQ(ixs[0].program_id, system_program_id());
    // Initialize-mint data of 1 + 1 + 32 + 1 bytes: instruction tag, decimals, mint authority and
    // a one-byte empty flag for the freeze authority.
    EXPECT_EQ(ixs[1].data.size(), 35u);  // no freeze authority
    EXPECT_EQ(ixs[1].accounts[0].pubkey.to_base58(), (*r.answer)["mint"]);
    // Two signatures: the payer and the new mint keypair.
    EXPECT_EQ(tx.signatures.size(), 2u);
  }
}

TEST_F(MintNetTest, CreationWithSupplyOnASealedDatabaseWarnsAndSucceeds) {
  const auto recipient = solana::Keypair::generate().pubkey();
  ::testing::internal::CaptureStderr();
  // The session has no unsealed database here, so recording the recipient's account fails. The
  // command only warns on stderr and still reports success.
  auto r = run("mint_create_onchain",
               {{"input",
                 {{"base58_secret", secret},
                  {"decimals", 6},
                  {"initial_supply", 1000},
                  {"recipient_owner", recipient.to_base58()}}}},
               "mint-create-progress");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ(r.stages, stages({"starting", "db_upsert", "done"}));
  EXPECT_EQ(err,
            "warning: upsert_account_for_owner_pubkey after mint create failed: This App hasn't been unsealed yet. "
            "??????\n");
  // Creation and supply share one transaction, hence one signature.
  EXPECT_EQ((*r.answer)["sig_mint_to"], (*r.answer)["sig_create"]);
  auto mint = solana::Pubkey::parse((*r.answer)["mint"].get<std::string>());
  ASSERT_TRUE(mint);
  // No program was named, so the recipient's account is derived under the classic program.
  EXPECT_EQ((*r.answer)["recipient_ata"], derive_ata(recipient, *mint, spl_token_program_id())->address.to_base58());
  // Create account, initialize mint, create ATA and mint_to.
  EXPECT_EQ(rpc.sent_transactions().back().message.instructions_with_metas().size(), 4u);
}

TEST_F(MintNetTest, OnchainInfoReadsTheRawSupply) {
  const auto mint = solana::Keypair::generate().pubkey();
  // ui_amount is computed from amount and decimals, not taken from the node: 1000000 with 6
  // decimals gives 1.0, while the node claims 99.
  rpc.push(
      "getTokenSupply",
      FakeRpc::with_context({{"amount", "1000000"}, {"decimals", 6}, {"uiAmount", 99.0}, {"uiAmountString", "99"}}));
  // Blanks and a newline around the address are trimmed.
  auto r = run("mint_get_onchain_info", {{"mintAddress", "  " + mint.to_base58() + "\n"}});
  EXPECT_EQ(r.answer.value_or(Json()),
            (Json{{"mint", mint.to_base58()}, {"supply_raw", "1000000"}, {"decimals", 6}, {"ui_amount", 1.0}}));
  // A non-numeric amount is refused with the float parser's message.
  rpc.push("getTokenSupply",
           FakeRpc::with_context({{"amount", "12a"}, {"decimals", 0}, {"uiAmount", 1.0}, {"uiAmountString", "1"}}));
  EXPECT_EQ(error_of(run("mint_get_onchain_info", {{"mintAddress", mint.to_base58()}}).answer),
            "parse `12a`: invalid float literal");
  // The float parser's own messages, the same as a swap quote's.
  const struct {
    const char* amount;
    const char* error;
  } refused[] = {
      {"", "parse ``: cannot parse float from empty string"},
      {"+-1", "parse `+-1`: invalid float literal"},
      {"1 ", "parse `1 `: invalid float literal"},
  };
  for (const auto& c : refused) {
    // Each case queues one reply and runs once, so the replies are consumed in order.
    rpc.push("getTokenSupply", FakeRpc::with_context({{"amount", c.amount}, {"decimals", 0}}));
    EXPECT_EQ(error_of(run("mint_get_onchain_info", {{"mintAddress", mint.to_base58()}}).answer), c.error) << c.amount;
  }
  // The node's invalid-param refusal comes back as a failure prefixed get_token_supply.
  rpc.push("getTokenSupply", RpcReply::error(-32602, "Invalid param: not a Token mint"));
  EXPECT_EQ(
      error_of(run("mint_get_onchain_info", {{"mintAddress", mint.to_base58()}}).answer).rfind("get_token_supply: ", 0),
      0u);
}

// Runs each on-chain scenario once per token program: false for classic, true for Token-2022.
class MintOnChainTest : public ::testing::TestWithParam<bool> {};

TEST_P(MintOnChainTest, CreateWithSupplyMintMoreAndRevoke) {
  const bool is_2022 = GetParam();
  // A chain peer that the tests below send real transactions to.
  halvek::testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  halvek::testing::TempDb db;
  // A real register is installed, so creation's db_upsert stage writes a row.
  db.use_in_session();
  session::set_rpc_url(peer.url());
  const auto payer = solana::Keypair::generate();
  const auto second = solana::Keypair::generate();
  const auto freezer = solana::Keypair::generate();
  const std::string secret = payer.to_base58().reveal();
  // 10 SOL in lamports covers rent and fees for every step.
  peer.airdrop(payer.pubkey(), 10'000'000'000);
  // The recipient is registered as a wallet, so the account row written after creation is tied to
  // its wallet id.
  const std::string box = halvek::testing::insert_box_row(*db.conn(), "box");
  const std::string second_id =
      halvek::testing::insert_wallet_row(*db.conn(), box, "second", second.pubkey().to_base58());
  const std::string program_text = is_2022 ? "2022" : "classic";
  const auto& program = halvek::testing::token_program(is_2022);

  auto app = std::make_shared<RecordingApp>();
  // The supply goes to second, freezer holds the freeze authority, and the payer keeps the mint
  // authority.
  auto created = invoke("mint_create_onchain",
                        Json{{"input",
                              {{"base58_secret", secret},
                               {"decimals", 6},
                               {"initial_supply", 1000000},
                               {"program", program_text},
                               {"recipient_owner", second.pubkey().to_base58()},
                               {"freeze_authority", freezer.pubkey().to_base58()}}}},
                        app);
  ASSERT_TRUE(created.answer) << created.answer.error();
  EXPECT_EQ(app->payloads("mint-create-progress"), stages({"starting", "db_upsert", "done"}));
  const Json& r = *created.answer;
  const auto mint = *solana::Pubkey::parse(r["mint"].get<std::string>());
  const auto second_ata = halvek::testing::ata_of(second.pubkey(), mint, is_2022);
  EXPECT_EQ(r["sig_mint_to"], r["sig_create"]);
  EXPECT_EQ(r["recipient_ata"], second_ata.to_base58());
  EXPECT_EQ(r["program"], program.to_base58());

  // The mint read back from the peer shows the requested program, supply, decimals and
  // authorities.
  auto chain_mint = halvek::testing::read_mint(peer, mint);
  ASSERT_TRUE(chain_mint);
  EXPECT_EQ(chain_mint->program, program);
  EXPECT_EQ(chain_mint->supply, 1000000u);
  EXPECT_EQ(chain_mint->decimals, 6);
  EXPECT_EQ(chain_mint->mint_authority, payer.pubkey());
  EXPECT_EQ(chain_mint->freeze_authority, freezer.pubkey());
  auto held = halvek::testing::read_token_account(peer, second_ata);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->owner, second.pubkey());
  EXPECT_EQ(held->mint, mint);
  EXPECT_EQ(held->amount, 1000000u);

  // The row is keyed by the recipient's ATA. It records a raw balance of 0 rather than the minted
  // amount, unfrozen, with origin internal.
  auto rows = db.conn()->query(
      "SELECT wallet_id, mint_address, program, raw_balance, decimals, is_frozen, origin FROM accounts WHERE "
      "ata_address = ?1",
      {second_ata.to_base58()});
  auto row = *rows->next();
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->get_text(0), second_id);
  EXPECT_EQ(*row->get_text(1), mint.to_base58());
  EXPECT_EQ(*row->get_text(2), program.to_base58());
  EXPECT_EQ(*row->get_int64(3), 0);
  EXPECT_EQ(*row->get_int64(4), 6);
  EXPECT_EQ(*row->get_int64(5), 0);
  EXPECT_EQ(*row->get_text(6), "internal");

  app->clear();
  // The leading blank on the mint is trimmed, and with no recipient the payer receives the 500.
  auto more = invoke(
      "mint_mint_to_existing",
      Json{{"input",
            {{"base58_secret", secret}, {"mint", " " + mint.to_base58()}, {"amount", 500}, {"program", program_text}}}},
      app);
  ASSERT_TRUE(more.answer) << more.answer.error();
  EXPECT_EQ(app->payloads("mint-more-progress"), stages({"starting", "done"}));
  const auto payer_ata = halvek::testing::ata_of(payer.pubkey(), mint, is_2022);
  EXPECT_EQ((*more.answer)["recipient_ata"], payer_ata.to_base58());
  EXPECT_EQ(halvek::testing::read_token_account(peer, payer_ata)->amount, 500u);

  auto info = invoke("mint_get_onchain_info", Json{{"mintAddress", mint.to_base58()}});
  // 1000000 created plus 500 minted gives a supply of 1000500, shown as 1.0005 with 6 decimals.
  EXPECT_EQ(
      info.answer.value_or(Json()),
      (Json{{"mint", mint.to_base58()}, {"supply_raw", "1000500"}, {"decimals", 6}, {"ui_amount", 1000500.0 / 1e6}}));

  // The current freeze authority signs and pays.
  peer.airdrop(freezer.pubkey(), 1'000'000'000);
  // Moves the freeze authority from freezer to payer; the answer is null JSON.
  auto freeze_moved = invoke("mint_set_mint_authority", Json{{"input",
                                                              {{"base58_secret", freezer.to_base58().reveal()},
                                                               {"mint", mint.to_base58()},
                                                               {"authority_type", "freeze"},
                                                               {"new_authority", payer.pubkey().to_base58()},
                                                               {"program", program_text}}}});
  ASSERT_TRUE(freeze_moved.answer) << freeze_moved.answer.error();
  EXPECT_EQ(*freeze_moved.answer, Json());
  EXPECT_EQ(halvek::testing::read_mint(peer, mint)->freeze_authority, payer.pubkey());

  // Three blanks trim to nothing, so the mint authority is cleared.
  auto revoked = invoke("mint_set_mint_authority", Json{{"input",
                                                         {{"base58_secret", secret},
                                                          {"mint", mint.to_base58()},
                                                          {"authority_type", "mint"},
                                                          {"new_authority", "   "},
                                                          {"program", program_text}}}});
  ASSERT_TRUE(revoked.answer) << revoked.answer.error();
  EXPECT_EQ(halvek::testing::read_mint(peer, mint)->mint_authority, std::nullopt);

  app->clear();
  // With no mint authority, minting more fails at send with a fixed-supply explanation naming the
  // program, and the supply stays at 1000500.
  auto refused =
      invoke("mint_mint_to_existing",
             Json{{"input",
                   {{"base58_secret", secret}, {"mint", mint.to_base58()}, {"amount", 1}, {"program", program_text}}}},
             app);
  EXPECT_EQ(error_of(refused.answer).rfind("send: ", 0), 0u) << error_of(refused.answer);
  EXPECT_TRUE(error_of(refused.answer)
                  .ends_with(std::string(" \u2014 fixed supply: the mint has no mint authority (") +
                             (is_2022 ? "SPL Token-2022" : "SPL Token") + " FixedSupply)"))
      << error_of(refused.answer);
  EXPECT_EQ(app->payloads("mint-more-progress"), stages({"starting", "error"}));
  EXPECT_EQ(halvek::testing::read_mint(peer, mint)->supply, 1000500u);
}

// The request names the other program; the mint's owner is used all the same.
TEST_P(MintOnChainTest, MintMoreAndAuthorityChangesFollowTheMintsProgram) {
  const bool is_2022 = GetParam();
  halvek::testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  session::set_rpc_url(peer.url());
  const auto authority = solana::Keypair::generate();
  const auto successor = solana::Keypair::generate();
  peer.airdrop(authority.pubkey(), 10'000'000'000);
  const auto mint = halvek::testing::create_test_mint(peer, authority, 2, authority.pubkey(), is_2022);
  const std::string secret = authority.to_base58().reveal();
  const Json wrong_program = is_2022 ? Json("classic") : Json("2022");

  // 700 with the wrong program and 300 with none both land in the successor's account under the
  // mint's real program, 1000 in all.
  for (const auto& [program, amount] : {std::pair{wrong_program, 700}, std::pair{Json(nullptr), 300}}) {
    auto more = invoke("mint_mint_to_existing", Json{{"input",
                                                      {{"base58_secret", secret},
                                                       {"mint", mint.to_base58()},
                                                       {"amount", amount},
                                                       {"recipient_owner", successor.pubkey().to_base58()},
                                                       {"program", program}}}});
    ASSERT_TRUE(more.answer) << more.answer.error();
    const auto ata = halvek::testing::ata_of(successor.pubkey(), mint, is_2022);
    EXPECT_EQ((*more.answer)["recipient_ata"], ata.to_base58());
  }
  const auto held =
      halvek::testing::read_token_account(peer, halvek::testing::ata_of(successor.pubkey(), mint, is_2022));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->amount, 1000u);
  EXPECT_EQ(held->program, halvek::testing::token_program(is_2022));

  // Both authorities move to the successor, each request naming the wrong program.
  for (const char* type : {"freeze", "mint"}) {
    auto moved = invoke("mint_set_mint_authority", Json{{"input",
                                                         {{"base58_secret", secret},
                                                          {"mint", mint.to_base58()},
                                                          {"authority_type", type},
                                                          {"new_authority", successor.pubkey().to_base58()},
                                                          {"program", wrong_program}}}});
    ASSERT_TRUE(moved.answer) << type << ": " << moved.answer.error();
  }
  const auto chain_mint = halvek::testing::read_mint(peer, mint);
  ASSERT_TRUE(chain_mint);
  EXPECT_EQ(chain_mint->supply, 1000u);
  EXPECT_EQ(chain_mint->mint_authority, successor.pubkey());
  EXPECT_EQ(chain_mint->freeze_authority, successor.pubkey());
}

// The name generator labels the instances Classic and Token2022.
INSTANTIATE_TEST_SUITE_P(Programs, MintOnChainTest, ::testing::Values(false, true), [](const auto& info) {
  return info.param ? std::string("Token2022") : std::string("Classic");
});

// The client handed in fails every request in the process: each operation answers its first
// request's failure in its own words, and none builds a client before its input is checked.
TEST(MintNetFaults, FailingClientAnswersTheFirstRequestsFailure) {
  // Every request through this client fails with the given text; requests() counts them.
  const halvek::testing::FailingRpc failing("connection refused");
  int built = 0;
  // Counts client builds, so each case can show whether input was checked before one was made.
  const Env env{.rpc_client = [&] {
    ++built;
    return failing.client();
  }};
  const solana::Keypair payer = solana::Keypair::generate();
  // Returns a fresh secret for each call.
  const auto secret = [&] { return payer.to_base58(); };
  const std::string mint = solana::Keypair::generate().pubkey().to_base58();

  struct Case {
    const char* name;
    std::function<std::expected<void, std::string>()> call;
    std::string error;
    int built;
    std::size_t requests;
  };
  // Reduces each operation's result to success or its error text, so all cases share one type.
  const auto done = [](const auto& r) -> std::expected<void, std::string> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // The three valid calls build one client and fail on their first request; the three invalid ones
  // build none and send nothing. The "x" secret is checked by prefix only, and an unset amount is
  // refused as zero.
  const Case cases[] = {
      {"create", [&] { return done(MintManager::net_create_mint(env, {.base58_secret = secret(), .decimals = 2})); },
       "rent: connection refused", 1, 1},
      {"mint more",
       [&] {
         return done(MintManager::net_mint_to_existing(env, {.base58_secret = secret(), .mint = mint, .amount = 5}));
       },
       "mint info: connection refused", 1, 1},
      {"set authority",
       [&] {
         return done(MintManager::net_set_mint_authority(
             env, {.base58_secret = secret(), .mint = mint, .authority_type = "mint"}));
       },
       "mint info: connection refused", 1, 1},
      {"bad secret",
       [&] { return done(MintManager::net_create_mint(env, {.base58_secret = util::SecretString("x")})); }, "", 0, 0},
      {"no amount",
       [&] { return done(MintManager::net_mint_to_existing(env, {.base58_secret = secret(), .mint = mint})); },
       "amount must be > 0", 0, 0},
      {"bad authority type",
       [&] {
         return done(MintManager::net_set_mint_authority(
             env, {.base58_secret = secret(), .mint = mint, .authority_type = "owner"}));
       },
       "invalid authority_type `owner`", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters are per case: built is reset, and requests are compared as a difference.
    built = 0;
    const std::size_t before = failing.requests();
    auto r = c.call();
    ASSERT_FALSE(r);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_EQ(r.error().rfind("base58_secret: ", 0), 0u) << r.error();
    }
    EXPECT_EQ(built, c.built);
    EXPECT_EQ(failing.requests() - before, c.requests);
  }
}

}  // namespace
}  // namespace halvek::mint
