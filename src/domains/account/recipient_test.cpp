/*
 * Exercises check_recipient against a fake node that serves getAccountInfo from a table. It covers
 * refusals for token accounts, mints, programs and accounts of other programs, and acceptance of
 * new addresses and wallets. It also covers the associated-account lookup with its rent, and a
 * failing read turned into a refusal carrying the node's error.
 */
#include "domains/account/recipient.hpp"

#include <gtest/gtest.h>

#include <map>

#include "domains/mint/instructions.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/solana/keypair.hpp"
#include "support/fake_rpc.hpp"

namespace halvek::account {
namespace {

using json::Json;
using solana::Keypair;
using solana::Pubkey;
using testing::FakeRpc;
using testing::RpcReply;

// One account as the fake node serves it.
struct OnChain {
  Pubkey owner;
  std::vector<std::uint8_t> data;
  bool executable = false;
};

// getAccountInfo answers from the table, null for any other address.
void serve(FakeRpc& rpc, std::map<std::string, OnChain> accounts) {
  rpc.on("getAccountInfo", [accounts = std::move(accounts)](const Json& params) -> RpcReply {
    const auto it = accounts.find(params[0].get<std::string>());
    // A null value stands for no account; the new-address cases rely on check_recipient reading it
    // as not found.
    if (it == accounts.end()) return FakeRpc::with_context(nullptr);
    // Lamports are fixed; only owner, data, executable flag and space, which follows the data
    // length, vary by entry.
    return FakeRpc::with_context({{"lamports", 2039280},
                                  {"owner", it->second.owner.to_base58()},
                                  {"data", Json::array({encoding::base64_encode(it->second.data), "base64"})},
                                  {"executable", it->second.executable},
                                  {"rentEpoch", 0},
                                  {"space", it->second.data.size()}});
  });
}

// Puts the mint in bytes 0 to 31 and the owner in 32 to 63, leaving the rest zero. Past 165 bytes
// it also sets type byte 2, as a Token-2022 account with extensions carries, so size 182 gives
// such an account.
std::vector<std::uint8_t> token_account_of(const Pubkey& mint, const Pubkey& owner, std::size_t size = 165) {
  std::vector<std::uint8_t> data(size, 0);
  std::copy(mint.bytes().begin(), mint.bytes().end(), data.begin());
  std::copy(owner.bytes().begin(), owner.bytes().end(), data.begin() + 32);
  if (size > 165) data[165] = 2;
  return data;
}

TEST(RecipientCheck, RefusesWhatNoKeyCanMoveOn) {
  const Pubkey mint = Keypair::generate().pubkey();
  const Pubkey holder = Keypair::generate().pubkey();
  const Pubkey other_program = Keypair::generate().pubkey();
  const std::string lost = "; no one can sign for it, so anything sent to it is lost";
  struct Case {
    const char* name;
    std::optional<OnChain> account;  // none: no account at the address
    std::optional<std::string> refusal;
  };
  // A 170-byte Token-2022 mint, recognized by its type byte 1 rather than by its length.
  std::vector<std::uint8_t> mint_2022(170, 0);
  mint_2022[165] = 1;
  // The wallet and program cases share the default owner; only the executable flag sets them
  // apart.
  const Case cases[] = {
      {"a new address", std::nullopt, std::nullopt},
      {"a wallet", OnChain{Pubkey{}, {}}, std::nullopt},
      {"a token account", OnChain{mint::spl_token_program_id(), token_account_of(mint, holder)},
       "this is a token account; its owner is " + holder.to_base58()},
      {"a Token-2022 account with extensions",
       OnChain{mint::token_2022_program_id(), token_account_of(mint, holder, 182)},
       "this is a token account; its owner is " + holder.to_base58()},
      {"a mint", OnChain{mint::spl_token_program_id(), std::vector<std::uint8_t>(82, 0)},
       "this is a token mint" + lost},
      {"a Token-2022 mint with extensions", OnChain{mint::token_2022_program_id(), mint_2022},
       "this is a token mint" + lost},
      {"a program", OnChain{Pubkey{}, {1, 2}, true}, "this is a program" + lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRpc rpc;
    // A fresh fake and a fresh recipient for each case keep one case's table from answering
    // another.
    const Pubkey recipient = Keypair::generate().pubkey();
    std::map<std::string, OnChain> table;
    if (c.account) table[recipient.to_base58()] = *c.account;
    serve(rpc, table);
    auto checked = check_recipient(solana::RpcClient(rpc.url()), recipient);
    if (c.refusal) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.refusal);
    } else {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(checked->exists, c.account.has_value());
    }
  }
  // An account another program owns.
  FakeRpc rpc;
  const Pubkey recipient = Keypair::generate().pubkey();
  // The owner is neither token program, so the refusal is the generic one naming both keys.
  serve(rpc, {{recipient.to_base58(), OnChain{other_program, {0}}}});
  auto checked = check_recipient(solana::RpcClient(rpc.url()), recipient);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), recipient.to_base58() + " belongs to the program " + other_program.to_base58() + lost);
}

TEST(RecipientCheck, NamesTheTokenAccountToBeCreatedAndItsRent) {
  const Pubkey mint = Keypair::generate().pubkey();
  const Pubkey recipient = Keypair::generate().pubkey();
  for (const bool is_2022 : {false, true}) {
    SCOPED_TRACE(is_2022 ? "Token-2022" : "SPL Token");
    const Pubkey program = is_2022 ? mint::token_2022_program_id() : mint::spl_token_program_id();
    FakeRpc rpc;
    // An empty table leaves both the recipient and its associated account missing, so the rent is
    // read.
    serve(rpc, {});
    auto fresh = check_recipient(solana::RpcClient(rpc.url()), recipient, TokenDestination{mint, is_2022});
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_FALSE(fresh->exists);
    // By the fake's formula the rent is 2,039,280 lamports for 165 bytes and 2,074,080 for 170.
    EXPECT_EQ(fresh->token_account_exists, false);
    // The rent formula of the fake: (128 + size) * 3480 * 2.
    EXPECT_EQ(fresh->token_account_rent, (128 + (is_2022 ? 170u : 165u)) * 3480u * 2u);

    const auto ata = mint::derive_ata(recipient, mint, program);
    ASSERT_TRUE(ata);
    // Only the associated account is served, so exists stays false while the token account is
    // found and no rent is read.
    serve(rpc, {{ata->address.to_base58(), OnChain{program, token_account_of(mint, recipient)}}});
    auto held = check_recipient(solana::RpcClient(rpc.url()), recipient, TokenDestination{mint, is_2022});
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(held->token_account_exists, true);
    EXPECT_EQ(held->token_account_rent, std::nullopt);
  }
}

TEST(RecipientCheck, AReadThatFailsIsARefusal) {
  FakeRpc rpc;
  // The refusal text is the fixed prefix, then the client's rendering of the node's error, then
  // the fixed suffix.
  rpc.on("getAccountInfo", [](const Json&) { return RpcReply::error(-32005, "Node is behind by 40 slots"); });
  auto checked = check_recipient(solana::RpcClient(rpc.url()), Keypair::generate().pubkey());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(),
            "the recipient could not be checked: RPC response error -32005: Node is behind by 40 slots; nothing was "
            "sent");
}

}  // namespace
}  // namespace halvek::account
