/*
 * Runs one transaction through its stages: fetch the latest blockhash, optionally build the
 * instructions, sign with the payer and signers, then send and wait for confirmation. Before each
 * stage's work starts, the optional stage hook is told which stage is beginning. Any error comes
 * back wrapped with the stage it stopped at, so callers can put their own prefix on it through
 * describe. Both send_signed overloads share fetch_blockhash and sign_and_confirm. The builder
 * overload adds the Build stage between them, so instructions are made only after a blockhash has
 * arrived.
 */
#include "platform/solana/send.hpp"

#include <utility>

#include "platform/solana/transaction.hpp"
#include "platform/util/try.hpp"

namespace halvek::solana {
namespace {

// The hooks default to empty, so an empty one is skipped. Because a stage is reported before its
// work, a hook that sees Sign knows the earlier stages succeeded.
void begin(const SendStageHook& on_stage, SendStage stage) {
  if (on_stage) on_stage(stage);
}

std::expected<LatestBlockhash, SendFailure> fetch_blockhash(const RpcClient& client, const SendStageHook& on_stage) {
  begin(on_stage, SendStage::Blockhash);
  auto latest = client.get_latest_blockhash();
  if (!latest) return std::unexpected(SendFailure{SendStage::Blockhash, std::move(latest).error()});
  return *latest;
}

std::expected<Signature, SendFailure> sign_and_confirm(const RpcClient& client,
                                                       std::span<const Instruction> instructions, const Pubkey& payer,
                                                       std::span<const Keypair* const> signers,
                                                       const LatestBlockhash& blockhash, const SendStageHook& on_stage,
                                                       const SignedHook& on_signed) {
  begin(on_stage, SendStage::Sign);
  auto tx = Transaction::new_signed_with_payer(instructions, payer, signers, blockhash.blockhash);
  if (!tx) return std::unexpected(SendFailure{SendStage::Sign, std::move(tx).error()});
  // Runs only after signing has succeeded and before the send, so a failed sign never reaches this
  // hook.
  if (on_signed) on_signed(*tx, blockhash);
  begin(on_stage, SendStage::Send);
  auto signature = client.send_and_confirm_transaction(*tx);
  if (!signature) return std::unexpected(SendFailure{SendStage::Send, std::move(signature).error()});
  return *signature;
}

}  // namespace

// Picks the prefix by stage; a stage with no prefix set gets an empty view. For example, Blockhash
// with an unsent Transport error "x" yields prefix + "the endpoint could not be reached (x);
// nothing was sent", while the same error at Send yields prefix + "x".
std::string describe(const SendFailure& failure, const SendStagePrefixes& prefixes) {
  std::string_view prefix;
  switch (failure.stage) {
    case SendStage::Blockhash:
      prefix = prefixes.blockhash;
      break;
    case SendStage::Build:
      prefix = prefixes.build;
      break;
    case SendStage::Sign:
      prefix = prefixes.sign;
      break;
    case SendStage::Send:
      prefix = prefixes.send;
      break;
  }
  // Before the send nothing left for the chain: a transport failure then is an endpoint not reached.
  if (failure.stage != SendStage::Send && failure.error.kind == ErrorKind::Transport && failure.error.unsent)
    return std::string(prefix) + "the endpoint could not be reached (" + failure.error.text() + "); nothing was sent";
  return std::string(prefix) + failure.error.text();
}

std::expected<Signature, SendFailure> send_signed(const RpcClient& client, std::span<const Instruction> instructions,
                                                  const Pubkey& payer, std::span<const Keypair* const> signers,
                                                  const SendStageHook& on_stage, const SignedHook& on_signed) {
  // A failed blockhash fetch ends the call here, tagged Blockhash, before anything is signed or
  // sent.
  HALVEK_TRY(blockhash, fetch_blockhash(client, on_stage));
  return sign_and_confirm(client, instructions, payer, signers, blockhash, on_stage, on_signed);
}

std::expected<Signature, SendFailure> send_signed(const RpcClient& client, const InstructionBuilder& build,
                                                  const Pubkey& payer, std::span<const Keypair* const> signers,
                                                  const SendStageHook& on_stage, const SignedHook& on_signed) {
  HALVEK_TRY(blockhash, fetch_blockhash(client, on_stage));
  // Build is reported only once the blockhash is in. A builder failure is tagged Build and returns
  // before signing, so no transaction is sent.
  begin(on_stage, SendStage::Build);
  auto instructions = build();
  if (!instructions) return std::unexpected(SendFailure{SendStage::Build, std::move(instructions).error()});
  return sign_and_confirm(client, *instructions, payer, signers, blockhash, on_stage, on_signed);
}

}  // namespace halvek::solana
