// The words after a refusal: by error name, by the program a Custom code belongs to, and for
// real refusals of the local VM.
#include "platform/solana/refusal.hpp"

#include <gtest/gtest.h>

#include "domains/mint/instructions.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/solana/transaction.hpp"
#include "support/fake_rpc.hpp"
#include "support/litesvm_peer.hpp"
#include "support/token_fixtures.hpp"

namespace halvek::solana {
namespace {

using json::Json;

// Dereferences the parse result unchecked, so it is only used on known-good ids.
Pubkey key(const char* text) { return *Pubkey::parse(text); }

// Builds {"InstructionError": [index, inner]}, the shape refusal_cause reads.
Json instruction_error(int index, Json inner) { return Json{{"InstructionError", Json::array({index, inner})}}; }

// getSignatureStatuses: the one transaction finalized with `err`.
Json finalized_with(const Json& err) {
  // A single status entry carrying the error both as "err" and under status.Err, marked finalized,
  // so a confirming client sees a transaction that landed and failed.
  return testing::FakeRpc::with_context(Json::array({Json{{"slot", 7},
                                                          {"confirmations", nullptr},
                                                          {"err", err},
                                                          {"status", Json{{"Err", err}}},
                                                          {"confirmationStatus", "finalized"}}}));
}

TEST(Refusal, NamesTheCauseByProgramAndName) {
  // Index 0 is ATA, 1 SPL Token, 2 System, 3 Token-2022, and 4 a fresh random key belonging to no
  // known program; index 5 lies past the list.
  const std::vector<Pubkey> programs = {key(mint::kAssociatedTokenProgramId), key(mint::kSplTokenProgramId),
                                        key(mint::kSystemProgramId), key(mint::kToken2022ProgramId),
                                        Keypair::generate().pubkey()};
  struct Case {
    Json err;
    std::string cause;
  };
  // Custom 17 at index 1 is SPL Token entry 17, AccountFrozen; the same code at index 3 gets the
  // Token-2022 label. Custom 1 reads as InsufficientFunds under SPL Token but as
  // ResultWithNegativeLamports under System.
  const Case cases[] = {
      {instruction_error(1, {{"Custom", 17}}), " \u2014 account is frozen (SPL Token AccountFrozen)"},
      {instruction_error(3, {{"Custom", 17}}), " \u2014 account is frozen (SPL Token-2022 AccountFrozen)"},
      {instruction_error(1, {{"Custom", 1}}),
       " \u2014 insufficient funds: the account holds too few tokens (SPL Token "
       "InsufficientFunds)"},
      {instruction_error(2, {{"Custom", 1}}),
       " \u2014 insufficient lamports: the account has too little SOL for the operation (System "
       "ResultWithNegativeLamports)"},
      {instruction_error(3, {{"Custom", 4}}),
       " \u2014 owner does not match: the signer is not the required owner or authority (SPL Token-2022 "
       "OwnerMismatch)"},
      {instruction_error(1, {{"Custom", 5}}),
       " \u2014 fixed supply: the mint has no mint authority (SPL Token "
       "FixedSupply)"},
      {instruction_error(1, {{"Custom", 16}}),
       " \u2014 this token mint cannot freeze accounts (SPL Token MintCannotFreeze)"},
      {instruction_error(1, {{"Custom", 0}}),
       " \u2014 lamport balance below rent-exempt threshold (SPL Token "
       "NotRentExempt)"},
      {instruction_error(1, {{"Custom", 19}}),
       " \u2014 instruction does not support non-native tokens (SPL Token NonNativeNotSupported)"},
      {instruction_error(0, {{"Custom", 0}}),
       " \u2014 associated token account owner does not match address derivation (Associated Token Account "
       "InvalidOwner)"},
      {instruction_error(2, {{"Custom", 0}}),
       " \u2014 an account with the same address already exists (System AccountAlreadyInUse)"},
      // Codes past a program's list, programs of no known list, an index past the instructions.
      {instruction_error(1, {{"Custom", 20}}), ""},
      {instruction_error(0, {{"Custom", 1}}), ""},
      {instruction_error(4, {{"Custom", 1}}), ""},
      {instruction_error(5, {{"Custom", 1}}), ""},
      {instruction_error(1, "IncorrectProgramId"),
       " \u2014 incorrect program id for instruction: the account belongs to another program (runtime "
       "IncorrectProgramId)"},
      {instruction_error(0, "ExternalAccountDataModified"),
       " \u2014 instruction modified data of an account it does not own: the account belongs to another program "
       "(runtime ExternalAccountDataModified)"},
      {instruction_error(0, "NoSuchError"), ""},
      {Json("AccountNotFound"), " \u2014 the fee payer has no SOL account (no SOL) (runtime AccountNotFound)"},
      {Json("InsufficientFundsForFee"),
       " \u2014 the fee payer has too little SOL for the fee (runtime InsufficientFundsForFee)"},
      {Json{{"InsufficientFundsForRent", {{"account_index", 2}}}},
       " \u2014 an account would hold too little SOL for its rent-exempt minimum (runtime InsufficientFundsForRent)"},
      {Json("SomethingNew"), ""},
      {Json{{"Unknown", 1}}, ""},
      {Json(nullptr), ""},
  };
  // No logs are passed, so every Custom code here is resolved by its instruction index alone.
  for (const auto& c : cases) EXPECT_EQ(refusal_cause(c.err, programs), c.cause) << json::dump(c.err);
}

TEST(Refusal, TheInnermostFailedProgramOfTheLogsOwnsTheCode) {
  // The only instruction is the ATA program's, yet the logs name System as the program that
  // failed.
  const std::vector<Pubkey> programs = {key(mint::kAssociatedTokenProgramId)};
  // System's failure line, from the nested invoke [2], precedes ATA's, so code 1 is read as
  // System's rather than as an ATA code, which ATA does not have.
  const std::vector<std::string> logs = {
      "Program ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL invoke [1]",
      "Program log: Create",
      "Program 11111111111111111111111111111111 invoke [2]",
      "Transfer: insufficient lamports 5000, need 2039280",
      "Program 11111111111111111111111111111111 failed: custom program error: 0x1",
      "Program ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL failed: custom program error: 0x1",
  };
  EXPECT_EQ(refusal_cause(instruction_error(0, {{"Custom", 1}}), programs, logs),
            " \u2014 insufficient lamports: the account has too little SOL for the operation (System "
            "ResultWithNegativeLamports)");
  // Without logs the instruction's own program is asked; it has no code 1.
  EXPECT_EQ(refusal_cause(instruction_error(0, {{"Custom", 1}}), programs), "");
}

// The expected texts show describe_transaction_error putting the node-style core text first and
// the cause after it.
TEST(Refusal, ALandedFailureCarriesItsCauseAfterTheCoreText) {
  const std::vector<Pubkey> programs = {key(mint::kSystemProgramId), key(mint::kSplTokenProgramId)};
  // Code 17 is printed in hex as 0x11 in the core text.
  EXPECT_EQ(describe_transaction_error(instruction_error(1, {{"Custom", 17}}), programs),
            "Error processing Instruction 1: custom program error: 0x11 \u2014 account is frozen (SPL Token "
            "AccountFrozen)");
  // An unrecognized error comes out as its compact JSON with no cause appended.
  EXPECT_EQ(describe_transaction_error(Json{{"Unknown", 1}}, programs), R"({"Unknown":1})");
}

// Through the client: a refused preflight (its "err" and logs in the error's data) and a
// transaction that landed with an error, each for a transaction whose second instruction is a
// token instruction.
TEST(Refusal, TheClientNamesTheCauseOfBothKindsOfFailure) {
  testing::FakeRpc fake;
  // A 1 ms poll interval keeps the confirmation loop in the second half short.
  const RpcClient client(fake.url(), RpcClientOptions{.confirm_poll_interval = std::chrono::milliseconds(1)});
  const Keypair payer = Keypair::generate();
  const Pubkey account = Keypair::generate().pubkey(), mint_key = Keypair::generate().pubkey();
  // Instruction 0 is a System transfer and instruction 1 a Token-2022 thaw, so error index 1
  // resolves to Token-2022.
  const Instruction ixs[] = {mint::ix_system_transfer(payer.pubkey(), account, 1),
                             mint::ix_thaw_account(key(mint::kToken2022ProgramId), account, mint_key, payer.pubkey())};
  const Keypair* signers[] = {&payer};
  const Transaction tx = *Transaction::new_signed_with_payer(ixs, payer.pubkey(), signers, fake.blockhash());
  // Custom 4 under Token-2022 is OwnerMismatch.
  const Json custom4 = instruction_error(1, {{"Custom", 4}});
  const std::string cause =
      " \u2014 owner does not match: the signer is not the required owner or authority (SPL Token-2022 OwnerMismatch)";

  // A preflight refusal with code -32002 whose data carries the same err and one log line. That
  // line is not a "Program … failed" line, so the code is resolved through instruction index 1.
  fake.push("sendTransaction",
            testing::RpcReply::error(
                -32002,
                "Transaction simulation failed: Error processing Instruction 1: custom program "
                "error: 0x4",
                {{"err", custom4}, {"logs", Json::array({"Program log: Error: owner does not match"})}}));
  auto refused = client.send_and_confirm_transaction(tx);
  ASSERT_FALSE(refused);
  // The expected text is the RPC prefix, the node's message, the count of log lines in brackets,
  // and then the cause.
  EXPECT_EQ(refused.error().message,
            "RPC response error -32002: Transaction simulation failed: Error processing Instruction 1: custom program "
            "error: 0x4 [1 log messages]" +
                cause);

  // With a finalized-with-error status reply queued, this send is expected to come back as a
  // landed failure rather than a preflight refusal.
  fake.push("getSignatureStatuses", finalized_with(custom4));
  auto landed = client.send_and_confirm_transaction(tx);
  ASSERT_FALSE(landed);
  // A landed failure carries the TransactionFailed kind, and its message has no RPC prefix.
  EXPECT_EQ(landed.error().kind, ErrorKind::TransactionFailed);
  EXPECT_EQ(landed.error().message, "Error processing Instruction 1: custom program error: 0x4" + cause);
}

// Refused at preflight by the real programs: the node's text, then the cause.
class RefusalOnChain : public ::testing::TestWithParam<bool> {};

// The parameter picks SPL Token (false) or Token-2022 (true), and the expected label follows it.
TEST_P(RefusalOnChain, RealRefusalsNameTheirCause) {
  const bool is_2022 = GetParam();
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  const RpcClient client = peer.client();
  const std::string source = is_2022 ? "SPL Token-2022" : "SPL Token";
  const Pubkey& program = testing::token_program(is_2022);
  const Keypair authority = Keypair::generate(), stranger = Keypair::generate(), poor = Keypair::generate();
  // poor gets 1,000,000 lamports and stranger 1,000,000,000, both below the 5,000,000,000 that the
  // too-few-lamports case sends.
  peer.airdrop(authority.pubkey(), 10'000'000'000);
  peer.airdrop(stranger.pubkey(), 1'000'000'000);
  peer.airdrop(poor.pubkey(), 1'000'000);

  // freezable has authority as its freeze authority, and fixed (created with nullopt) has none, as
  // the mint-without-freeze-authority case needs.
  const Pubkey freezable = testing::create_test_mint(peer, authority, 0, authority.pubkey(), is_2022);
  // frozen holds 10 tokens and beside none; frozen is frozen just below, so transfers out of it
  // fail with AccountFrozen.
  const Pubkey frozen = testing::create_funded_ata(peer, authority, authority.pubkey(), freezable, is_2022, 10);
  const Pubkey beside = testing::create_funded_ata(peer, authority, stranger.pubkey(), freezable, is_2022, 0);
  testing::send_instructions(peer, {mint::ix_freeze_account(program, frozen, freezable, authority.pubkey())},
                             authority);
  const Pubkey fixed = testing::create_test_mint(peer, authority, 0, std::nullopt, is_2022);
  const Pubkey held = testing::create_funded_ata(peer, authority, authority.pubkey(), fixed, is_2022, 10);
  const Pubkey elsewhere = testing::create_funded_ata(peer, authority, stranger.pubkey(), fixed, is_2022, 0);
  // Removing the mint authority from fixed makes mint_to fail with FixedSupply; held keeps 10
  // tokens, so a transfer of 11 fails with InsufficientFunds.
  testing::send_instructions(
      peer, {mint::ix_set_authority(program, fixed, authority.pubkey(), mint::kAuthorityMintTokens, std::nullopt)},
      authority);

  struct Case {
    const char* name;
    Instruction ix;
    const Keypair* payer;
    std::string core;
    std::string cause;
  };
  // This account does not exist yet. Creating it makes the ATA program call System, which fails on
  // poor's low balance, so the cause must come from the logs' innermost failure.
  const Pubkey fresh_ata = testing::ata_of(poor.pubkey(), fixed, is_2022);
  // nobody is never funded, so the node refuses with the bare-string AccountNotFound.
  const Keypair nobody = Keypair::generate();
  // core is a fragment expected in the node's own text. 0x11 is 17 and 0x10 is 16, the positions
  // of AccountFrozen and MintCannotFreeze in the token table.
  const Case cases[] = {
      {"frozen source", mint::ix_transfer(program, frozen, beside, authority.pubkey(), 1), &authority,
       "custom program error: 0x11", "account is frozen (" + source + " AccountFrozen)"},
      {"fixed supply", mint::ix_mint_to(program, fixed, held, authority.pubkey(), 1), &authority,
       "custom program error: 0x5", "fixed supply: the mint has no mint authority (" + source + " FixedSupply)"},
      {"too few tokens", mint::ix_transfer(program, held, elsewhere, authority.pubkey(), 11), &authority,
       "custom program error: 0x1",
       "insufficient funds: the account holds too few tokens (" + source + " InsufficientFunds)"},
      {"wrong freeze authority", mint::ix_thaw_account(program, frozen, freezable, stranger.pubkey()), &stranger,
       "custom program error: 0x4",
       "owner does not match: the signer is not the required owner or authority (" + source + " OwnerMismatch)"},
      {"mint without freeze authority", mint::ix_freeze_account(program, held, fixed, authority.pubkey()), &authority,
       "custom program error: 0x10", "this token mint cannot freeze accounts (" + source + " MintCannotFreeze)"},
      {"too few lamports", mint::ix_system_transfer(stranger.pubkey(), poor.pubkey(), 5'000'000'000), &stranger,
       "custom program error: 0x1",
       "insufficient lamports: the account has too little SOL for the operation (System ResultWithNegativeLamports)"},
      {"rent inside a nested call", mint::ix_create_ata_idem(poor.pubkey(), fresh_ata, poor.pubkey(), fixed, program),
       &poor, "custom program error: 0x1",
       "insufficient lamports: the account has too little SOL for the operation (System ResultWithNegativeLamports)"},
      {"payer without SOL", mint::ix_system_transfer(nobody.pubkey(), poor.pubkey(), 1), &nobody,
       "Attempt to debit an account but found no record of a prior credit.",
       "the fee payer has no SOL account (no SOL) (runtime AccountNotFound)"},
  };
  // Each case gets a fresh blockhash and a one-instruction transaction signed by its own payer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto blockhash = client.get_latest_blockhash();
    ASSERT_TRUE(blockhash) << blockhash.error().message;
    const Keypair* signers[] = {c.payer};
    auto tx = Transaction::new_signed_with_payer(std::span(&c.ix, 1), c.payer->pubkey(), signers, blockhash->blockhash);
    ASSERT_TRUE(tx);
    auto sent = client.send_and_confirm_transaction(*tx);
    ASSERT_FALSE(sent);
    const std::string& text = sent.error().message;
    // rfind at position 0 checks that the text starts with the preflight prefix.
    EXPECT_EQ(text.rfind("RPC response error -32002: Transaction simulation failed: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.core), std::string::npos) << text;
    // The cause must come right after the bracketed log count that ends the node's part of the
    // text.
    EXPECT_TRUE(text.ends_with(" log messages] \u2014 " + c.cause)) << text;
  }
  // Every case was refused at preflight, so frozen is still frozen and held still has its 10
  // tokens.
  EXPECT_TRUE(testing::read_token_account(peer, frozen)->frozen);
  EXPECT_EQ(testing::read_token_account(peer, held)->amount, 10u);
}

// Names the two instances Classic and Token2022 instead of by parameter index.
INSTANTIATE_TEST_SUITE_P(Programs, RefusalOnChain, ::testing::Values(false, true), [](const auto& info) {
  return info.param ? std::string("Token2022") : std::string("Classic");
});

}  // namespace
}  // namespace halvek::solana
