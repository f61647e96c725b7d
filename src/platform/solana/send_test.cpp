/*
 * Tests send_signed and describe against a fake RPC server. The success cases check the stage
 * sequence the hook sees, the signatures, fee payer and blockhash of the one transaction sent, and
 * that the blockhash is fetched before the builder runs. A table of failure cases checks the
 * stage, error kind, text, hook sequence and number of sendTransaction calls for each failure. The
 * last test checks describe's per-stage prefixes and its wording for an unreached endpoint.
 */
#include "platform/solana/send.hpp"

#include <gtest/gtest.h>

#include "support/fake_rpc.hpp"

namespace halvek::solana {
namespace {

using json::Json;
using testing::FakeRpc;
using testing::RpcReply;
using Stages = std::vector<SendStage>;

const Pubkey kRecipient = *Pubkey::parse("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");

// The program id is a default Pubkey. The sender is a writable signer and the recipient a writable
// non-signer, with a fixed data payload.
Instruction transfer_from(const Pubkey& from) {
  return {Pubkey{},
          {AccountMeta::writable(from, true), AccountMeta::writable(kRecipient, false)},
          {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}};
}

// A client that never sleeps between confirmation polls.
RpcClient client_of(const FakeRpc& fake) {
  RpcClientOptions options;
  // A no-op sleep lets the confirmation polls in the expiry case run without waiting.
  options.sleep = [](std::chrono::milliseconds) {};
  return RpcClient(fake.url(), std::move(options));
}

TEST(SendSigned, SendsOneTransactionOverTheFreshBlockhash) {
  FakeRpc fake;
  const auto client = client_of(fake);
  const Keypair payer = Keypair::generate();
  const Keypair co_signer = Keypair::generate();
  Instruction ix = transfer_from(payer.pubkey());
  // Adding the co-signer as a readonly signer makes the message need two signatures, which the
  // check below counts.
  ix.accounts.push_back(AccountMeta::readonly(co_signer.pubkey(), true));
  const Instruction instructions[] = {ix};
  const Keypair* signers[] = {&payer, &co_signer};
  Stages stages;

  // There is no Build stage here because the instructions are passed in ready-made.
  auto sent = send_signed(client, instructions, payer.pubkey(), signers, [&](SendStage s) { stages.push_back(s); });
  ASSERT_TRUE(sent) << sent.error().error.text();
  EXPECT_EQ(stages, (Stages{SendStage::Blockhash, SendStage::Sign, SendStage::Send}));
  const auto txs = fake.sent_transactions();
  ASSERT_EQ(txs.size(), 1u);
  EXPECT_TRUE(txs[0].verify());
  EXPECT_EQ(txs[0].signatures.size(), 2u);
  // The payer comes first among the account keys, as fee payer.
  EXPECT_EQ(txs[0].message.account_keys.front(), payer.pubkey());
  EXPECT_EQ(txs[0].message.recent_blockhash, fake.blockhash());
  // The returned signature must be the sent transaction's own signature.
  EXPECT_EQ(*sent, txs[0].signature());
  EXPECT_EQ(fake.count("getLatestBlockhash"), 1u);
}

TEST(SendSigned, BuildsTheInstructionsOnlyOnceTheBlockhashIsIn) {
  FakeRpc fake;
  const auto client = client_of(fake);
  const Keypair payer = Keypair::generate();
  const Keypair* signers[] = {&payer};
  std::size_t blockhashes_at_build = 0;
  Stages stages;
  const InstructionBuilder build = [&]() -> std::expected<std::vector<Instruction>, Error> {
    // Records how many blockhash fetches happened by the time the builder runs; 1 proves the fetch
    // came first.
    blockhashes_at_build = fake.count("getLatestBlockhash");
    return std::vector<Instruction>{transfer_from(payer.pubkey())};
  };

  auto sent = send_signed(client, build, payer.pubkey(), signers, [&](SendStage s) { stages.push_back(s); });
  ASSERT_TRUE(sent) << sent.error().error.text();
  EXPECT_EQ(blockhashes_at_build, 1u);
  EXPECT_EQ(stages, (Stages{SendStage::Blockhash, SendStage::Build, SendStage::Sign, SendStage::Send}));
  ASSERT_EQ(fake.sent_transactions().size(), 1u);
  EXPECT_EQ(*sent, fake.sent_transactions()[0].signature());
}

TEST(SendSigned, FailureNamesTheStageItStoppedAt) {
  const Keypair payer = Keypair::generate();
  const Keypair stranger = Keypair::generate();
  enum class Signers { Payer, None, Stranger };
  struct Case {
    const char* name;
    std::function<void(FakeRpc&)> script;
    Signers signers;
    bool build_fails;
    SendStage stage;
    ErrorKind kind;
    std::string text;
    Stages stages;
    std::size_t sends;
  };
  // These are the expected hook sequences. The failing stage is the last entry because the hook
  // fires before that stage's work.
  const Stages to_build = {SendStage::Blockhash, SendStage::Build};
  const Stages to_sign = {SendStage::Blockhash, SendStage::Build, SendStage::Sign};
  const Stages to_send = {SendStage::Blockhash, SendStage::Build, SendStage::Sign, SendStage::Send};
  // clang-format off
  const Case cases[] = {
      {"blockhash refused", [](FakeRpc& f) { f.push("getLatestBlockhash", RpcReply::error(-32005, "Node is unhealthy")); },
       Signers::Payer, false, SendStage::Blockhash, ErrorKind::RpcResponse, "RPC response error -32005: Node is unhealthy",
       {SendStage::Blockhash}, 0},
      {"instructions not built", {}, Signers::Payer, true, SendStage::Build, ErrorKind::WrongSize,
       "String is the wrong size", to_build, 0},
      {"payer left unsigned", {}, Signers::None, false, SendStage::Sign, ErrorKind::Sign, "not enough signers", to_sign, 0},
      {"signer outside the message", {}, Signers::Stranger, false, SendStage::Sign, ErrorKind::Sign,
       "keypair-pubkey mismatch", to_sign, 0},
      {"send refused", [](FakeRpc& f) { f.push("sendTransaction", RpcReply::error(-32002, "Transaction simulation failed")); },
       Signers::Payer, false, SendStage::Send, ErrorKind::RpcResponse,
       "RPC response error -32002: Transaction simulation failed", to_send, 1},
      {"blockhash expired unseen",
       [](FakeRpc& f) {
         // The signature status is always unknown and the blockhash is marked invalid, so
         // confirmation gives up with Unconfirmed after a single send.
         f.push("getSignatureStatuses", RpcReply::ok(FakeRpc::with_context(Json::array({nullptr}))), 2);
         f.set_blockhash_valid(false);
       },
       Signers::Payer, false, SendStage::Send, ErrorKind::Unconfirmed,
       "unable to confirm transaction. This can happen in situations such as transaction expiration and insufficient "
       "fee-payer funds", to_send, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    FakeRpc fake;
    // The script runs before the client is made, so the fake replies are set before any call.
    if (c.script) c.script(fake);
    const auto client = client_of(fake);
    std::vector<const Keypair*> signers;
    if (c.signers == Signers::Payer) signers = {&payer};
    if (c.signers == Signers::Stranger) signers = {&payer, &stranger};
    const InstructionBuilder build = [&]() -> std::expected<std::vector<Instruction>, Error> {
      // Parsing "1" as a pubkey fails, and that error becomes the builder's failure, expected as
      // WrongSize.
      if (c.build_fails) return std::unexpected(Pubkey::parse("1").error());
      return std::vector<Instruction>{transfer_from(payer.pubkey())};
    };
    Stages stages;

    auto sent = send_signed(client, build, payer.pubkey(), signers, [&](SendStage s) { stages.push_back(s); });
    ASSERT_FALSE(sent) << c.name;
    EXPECT_EQ(sent.error().stage, c.stage) << c.name;
    EXPECT_EQ(sent.error().error.kind, c.kind) << c.name << ": " << sent.error().error.text();
    EXPECT_EQ(sent.error().error.text(), c.text) << c.name;
    EXPECT_EQ(stages, c.stages) << c.name;
    // Only stages that reach Send may call sendTransaction, so the count is 0 or 1.
    EXPECT_EQ(fake.count("sendTransaction"), c.sends) << c.name;
  }
}

TEST(SendSigned, DescribePutsTheStagesOwnPrefixFirst) {
  // Each stage has a distinct prefix so each case shows which one was chosen.
  const SendStagePrefixes prefixes{.blockhash = "b: ", .build = "i: ", .sign = "s: ", .send = "c: "};
  const std::pair<SendStage, std::string> cases[] = {{SendStage::Blockhash, "b: boom"},
                                                     {SendStage::Build, "i: boom"},
                                                     {SendStage::Sign, "s: boom"},
                                                     {SendStage::Send, "c: boom"}};
  for (const auto& [stage, text] : cases)
    EXPECT_EQ(describe({stage, make_error(ErrorKind::Transport, "boom")}, prefixes), text);
  // Only blockhash is set, so the Build prefix is empty and the text stands alone.
  EXPECT_EQ(describe({SendStage::Build, make_error(ErrorKind::Transport, "boom")}, {.blockhash = "b: "}), "boom");

  // An endpoint not reached before the send says so, and that nothing left.
  Error refused = make_error(ErrorKind::Transport, "error sending request: Couldn't connect to server");
  // With unsent set, a failure before the send gets the unreached-endpoint wording.
  refused.unsent = true;
  EXPECT_EQ(describe({SendStage::Blockhash, refused}, prefixes),
            "b: the endpoint could not be reached (error sending request: Couldn't connect to server); nothing was "
            "sent");
  // At Send the flag is ignored and the plain text follows the prefix.
  EXPECT_EQ(describe({SendStage::Send, refused}, prefixes), "c: error sending request: Couldn't connect to server");
}

}  // namespace
}  // namespace halvek::solana
