#pragma once
// Blockhash → sign → send and confirm: one legacy transaction made, paid for and confirmed in
// one call. A failure names the stage it stopped at, so each caller words its own text. Blocks
// the calling thread for the RPC calls; any thread.
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/solana/error.hpp"
#include "platform/solana/instruction.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/rpc_client.hpp"

namespace halvek::solana {

// In the order they run; Build only when the instructions are built after the blockhash.
enum class SendStage { Blockhash, Build, Sign, Send };

struct SendFailure {
  SendStage stage;
  Error error;
};

// Each caller's own words for the stages, placed before the layer's text.
struct SendStagePrefixes {
  std::string_view blockhash;
  std::string_view build;
  std::string_view sign;
  std::string_view send;
};

// The failure's text behind its stage's prefix.
std::string describe(const SendFailure& failure, const SendStagePrefixes& prefixes);

// Called as each stage begins, once the stages before it have succeeded.
using SendStageHook = std::function<void(SendStage)>;

// Called once the transaction is signed, before it is sent: from here on it may move money.
using SignedHook = std::function<void(const Transaction&, const LatestBlockhash&)>;

// Builds the instructions once the blockhash is in; a failure stops the send at Build.
using InstructionBuilder = std::function<std::expected<std::vector<Instruction>, Error>()>;

// Fetches the latest blockhash, compiles `instructions` with `payer` as fee payer, signs with
// every one of `signers` (the payer's keypair among them), sends once and waits for the
// client's commitment; a send whose answer is lost is confirmed by its signature all the same.
// Answers the transaction's signature.
std::expected<Signature, SendFailure> send_signed(const RpcClient& client, std::span<const Instruction> instructions,
                                                  const Pubkey& payer, std::span<const Keypair* const> signers,
                                                  const SendStageHook& on_stage = {}, const SignedHook& on_signed = {});

// The same, with the instructions built between the blockhash and the signing.
std::expected<Signature, SendFailure> send_signed(const RpcClient& client, const InstructionBuilder& build,
                                                  const Pubkey& payer, std::span<const Keypair* const> signers,
                                                  const SendStageHook& on_stage = {}, const SignedHook& on_signed = {});

}  // namespace halvek::solana
