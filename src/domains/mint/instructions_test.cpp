/*
 * Checks the builders three ways. Each builder's program id, account order, signer and writable
 * flags, and data bytes are compared with expected hex. derive_ata is checked against a vector
 * file. Built instructions are sent to the token programs in a local VM, once with the classic
 * program and once with Token-2022, and the resulting balances, supply and account states are read
 * back.
 */
#include "domains/mint/instructions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/json/json.hpp"
#include "platform/solana/rpc_client.hpp"
#include "support/litesvm_peer.hpp"

namespace halvek::mint {
namespace {

// Every byte of the key is `fill`, so its 32 data bytes show in hex as `fill` repeated, e.g. "a1"
// 32 times for 0xa1.
Pubkey key(std::uint8_t fill) {
  Pubkey::Bytes b;
  b.fill(fill);
  return Pubkey(b);
}

// Lowercase, two digits per byte, high nibble first: 0x0c is written as "0c".
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string repeat(std::string_view byte, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += byte;
  return out;
}

// Flags per account: "s" signer, "w" writable, "sw" both, "-" neither.
std::string flags(const Instruction& ix) {
  std::string out;
  for (const auto& m : ix.accounts) {
    if (!out.empty()) out += ' ';
    // A signer that is also writable takes the first branch and prints "sw", as the payer of
    // create-account does.
    out += m.is_signer && m.is_writable ? "sw" : m.is_signer ? "s" : m.is_writable ? "w" : "-";
  }
  return out;
}

struct LayoutCase {
  const char* name;
  Instruction ix;
  Pubkey program;
  std::vector<Pubkey> accounts;
  std::string flags;
  std::string data;  // hex
};

TEST(Instructions, LayoutsAndFlags) {
  const Pubkey token = spl_token_program_id(), t22 = token_2022_program_id();
  const Pubkey a = key(0xa1), b = key(0xb2), c = key(0xc3), d = key(0xd4);
  const std::string ka = repeat("a1", 32), kb = repeat("b2", 32);
  // Hex data is little-endian after the tag. MintTo 1000 gives e8 03, and Transfer
  // 0x0102030405060708 is reversed to 08…01. CreateAccount writes 1461600 (0x164d60) as 60 4d 16
  // and 82 as 52. A System transfer of 999850000 (0x3b988010) becomes 10 80 98 3b.
  const std::vector<LayoutCase> cases = {
      {"MintTo", ix_mint_to(token, a, b, c, 1000), token, {a, b, c}, "w w s", "07e803000000000000"},
      {"MintTo max", ix_mint_to(t22, a, b, c, UINT64_MAX), t22, {a, b, c}, "w w s", "07ffffffffffffffff"},
      {"Transfer", ix_transfer(token, a, b, c, 0x0102030405060708), token, {a, b, c}, "w w s", "030807060504030201"},
      {"TransferChecked",
       ix_transfer_checked(t22, a, b, c, d, 5, 9),
       t22,
       {a, b, c, d},
       "w - w s",
       "0c050000000000000009"},
      {"SetAuthority revoke",
       ix_set_authority(token, a, b, kAuthorityMintTokens, std::nullopt),
       token,
       {a, b},
       "w s",
       "060000"},
      {"SetAuthority new freeze authority",
       ix_set_authority(t22, a, b, kAuthorityFreezeAccount, c),
       t22,
       {a, b},
       "w s",
       "060101" + repeat("c3", 32)},
      {"InitializeMint2 without freeze authority",
       ix_initialize_mint2(token, a, 6, b, std::nullopt),
       token,
       {a},
       "w",
       "1406" + kb + "00"},
      {"InitializeMint2 with freeze authority",
       ix_initialize_mint2(t22, a, 9, b, a),
       t22,
       {a},
       "w",
       "1409" + kb + "01" + ka},
      {"FreezeAccount", ix_freeze_account(token, a, b, c), token, {a, b, c}, "w - s", "0a"},
      {"ThawAccount", ix_thaw_account(t22, a, b, c), t22, {a, b, c}, "w - s", "0b"},
      {"CreateIdempotent",
       ix_create_ata_idem(a, b, c, d, t22),
       associated_token_program_id(),
       {a, b, c, d, system_program_id(), t22},
       "sw w - - - -",
       "01"},
      {"CreateAccount of a mint",
       ix_create_account(a, b, 1461600, 82, token),
       system_program_id(),
       {a, b},
       "sw sw",
       "00000000"
       "604d160000000000"
       "5200000000000000" +
           std::string("06ddf6e1d765a193d9cbe146ceeb79ac1cb485ed5f5b37913a8cf5857eff00a9")},
      {"System Transfer",
       ix_system_transfer(a, b, 999850000),
       system_program_id(),
       {a, b},
       "sw w",
       "02000000"
       "1080983b00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ix.program_id, c.program);
    ASSERT_EQ(c.ix.accounts.size(), c.accounts.size());
    // The index is streamed into the message so that a failure names the account slot that
    // differs.
    for (std::size_t i = 0; i < c.accounts.size(); ++i) EXPECT_EQ(c.ix.accounts[i].pubkey, c.accounts[i]) << i;
    EXPECT_EQ(flags(c.ix), c.flags);
    EXPECT_EQ(hex(c.ix.data), c.data);
  }
  // The sizes the token programs check.
  EXPECT_EQ(ix_set_authority(token, a, b, 0, std::nullopt).data.size(), 3u);
  EXPECT_EQ(ix_set_authority(token, a, b, 0, c).data.size(), 35u);
  // Tag, decimals, the 32-byte mint authority and the option byte give 35; a freeze authority adds
  // 32 for 67.
  EXPECT_EQ(ix_initialize_mint2(token, a, 0, b, std::nullopt).data.size(), 35u);
  EXPECT_EQ(ix_initialize_mint2(token, a, 0, b, c).data.size(), 67u);
  // 4-byte tag + 8 lamports + 8 space + 32 owner = 52.
  EXPECT_EQ(ix_create_account(a, b, 1, 82, token).data.size(), 52u);
}

TEST(Instructions, ProgramIds) {
  EXPECT_EQ(token_program_id(false), spl_token_program_id());
  EXPECT_EQ(token_program_id(true), token_2022_program_id());
  EXPECT_EQ(spl_token_program_id().to_base58(), "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
  EXPECT_EQ(token_2022_program_id().to_base58(), "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb");
  EXPECT_EQ(associated_token_program_id().to_base58(), "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  EXPECT_EQ(system_program_id(), Pubkey{});
}

TEST(DeriveAta, MatchesTheIndependentVectors) {
  std::ifstream file(std::string(HALVEK_SOURCE_DIR) + "/tests/peers/vectors/ata.json");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  auto doc = json::parse(text.str());
  ASSERT_TRUE(doc.has_value());
  const auto& vectors = (*doc)["vectors"];
  // A lower bound on the count, so that an empty or cut-down vector file cannot pass without
  // checking.
  ASSERT_GE(vectors.size(), 40u);
  for (const auto& v : vectors) {
    const std::string owner = v["owner"], mint = v["mint"], program = v["program"];
    SCOPED_TRACE(owner + " " + mint + " " + program);
    // Only the literal "2022" selects Token-2022; any other program value selects the classic
    // program.
    auto token = token_program_id(program == "2022");
    ASSERT_TRUE(token.has_value());
    auto ata = derive_ata(*Pubkey::parse(owner), *Pubkey::parse(mint), *token);
    ASSERT_TRUE(ata.has_value());
    EXPECT_EQ(ata->address.to_base58(), v["ata"].get<std::string>());
    EXPECT_EQ(ata->bump, v["bump"].get<int>());
  }
}

// The builders against the real programs in the local VM: what they build is accepted, and
// does what its name says.
class InstructionsLiteSvm : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter picks the token program: false for classic, true for Token-2022.
  Pubkey token() const { return *token_program_id(GetParam()); }

  std::expected<solana::Signature, solana::Error> send(const solana::RpcClient& client,
                                                       const std::vector<Instruction>& ixs,
                                                       std::vector<const solana::Keypair*> signers) {
    auto blockhash = client.get_latest_blockhash();
    if (!blockhash) return std::unexpected(blockhash.error());
    // The first signer pays the fee, so callers list the payer first.
    auto tx = solana::Transaction::new_signed_with_payer(ixs, signers.front()->pubkey(), signers, blockhash->blockhash);
    if (!tx) return std::unexpected(tx.error());
    return client.send_and_confirm_transaction(*tx);
  }

  // The parsed token account of `owner`, as the node lists it.
  json::Json token_account(const solana::RpcClient& client, const Pubkey& owner) {
    auto list = client.get_token_accounts_by_owner(owner, solana::TokenAccountsFilter::program_id(token()));
    // Returns null unless exactly one token account under this test's token program belongs to
    // `owner`.
    if (!list || list->size() != 1) return nullptr;
    return (*list)[0].account["data"]["parsed"]["info"];
  }
};

TEST_P(InstructionsLiteSvm, CreatesAMintWithAnAccountAndSupply) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  const auto client = peer.client();
  const auto payer = solana::Keypair::generate(), mint = solana::Keypair::generate(),
             holder = solana::Keypair::generate();
  peer.airdrop(payer.pubkey(), 10'000'000'000);
  peer.airdrop(holder.pubkey(), 1'000'000'000);
  // Rent for an 82-byte account, the same space passed to create-account below, so the mint
  // account's lamports can be checked against it.
  const std::uint64_t rent = *client.get_minimum_balance_for_rent_exemption(82);
  const Pubkey ata = derive_ata(holder.pubkey(), mint.pubkey(), token())->address;

  // Order matters within the one transaction: the account must exist before InitializeMint2, and
  // the mint must be initialized before the ATA is created and minted to. The payer is both mint
  // and freeze authority.
  auto sig = send(client,
                  {ix_create_account(payer.pubkey(), mint.pubkey(), rent, 82, token()),
                   ix_initialize_mint2(token(), mint.pubkey(), 6, payer.pubkey(), payer.pubkey()),
                   ix_create_ata_idem(payer.pubkey(), ata, holder.pubkey(), mint.pubkey(), token()),
                   ix_mint_to(token(), mint.pubkey(), ata, payer.pubkey(), 2'500'000)},
                  {&payer, &mint});
  ASSERT_TRUE(sig.has_value()) << sig.error().message;

  auto supply = client.get_token_supply(mint.pubkey());
  ASSERT_TRUE(supply.has_value()) << supply.error().message;
  EXPECT_EQ(supply->amount, "2500000");
  EXPECT_EQ(supply->decimals, 6);
  const auto mint_account = peer.account(mint.pubkey());
  ASSERT_TRUE(mint_account.has_value());
  EXPECT_EQ(mint_account->owner, token());
  EXPECT_EQ(mint_account->lamports, rent);
  const auto ata_account = peer.account(ata);
  ASSERT_TRUE(ata_account.has_value());
  EXPECT_EQ(ata_account->owner, token());

  json::Json info = token_account(client, holder.pubkey());
  ASSERT_FALSE(info.is_null());
  EXPECT_EQ(info["mint"], mint.pubkey().to_base58());
  EXPECT_EQ(info["owner"], holder.pubkey().to_base58());
  EXPECT_EQ(info["tokenAmount"]["amount"], "2500000");
  EXPECT_EQ(info["state"], "initialized");

  // Creating the account again is a no-op, in the same transaction as more supply.
  peer.expire_blockhash();
  ASSERT_TRUE(send(client,
                   {ix_create_ata_idem(payer.pubkey(), ata, holder.pubkey(), mint.pubkey(), token()),
                    ix_mint_to(token(), mint.pubkey(), ata, payer.pubkey(), 500'000)},
                   {&payer})
                  .has_value());
  // 2,500,000 from the first mint plus 500,000 here.
  EXPECT_EQ(client.get_token_supply(mint.pubkey())->amount, "3000000");

  // Freeze and thaw by the freeze authority.
  ASSERT_TRUE(send(client, {ix_freeze_account(token(), ata, mint.pubkey(), payer.pubkey())}, {&payer}).has_value());
  EXPECT_EQ(token_account(client, holder.pubkey())["state"], "frozen");
  ASSERT_TRUE(send(client, {ix_thaw_account(token(), ata, mint.pubkey(), payer.pubkey())}, {&payer}).has_value());
  EXPECT_EQ(token_account(client, holder.pubkey())["state"], "initialized");

  // Transfers from the holder: TransferChecked refuses wrong decimals, the plain Transfer and a
  // correct TransferChecked move the amount.
  const Pubkey payer_ata = derive_ata(payer.pubkey(), mint.pubkey(), token())->address;
  const Instruction create_payer_ata =
      ix_create_ata_idem(holder.pubkey(), payer_ata, payer.pubkey(), mint.pubkey(), token());
  auto wrong = send(
      client, {create_payer_ata, ix_transfer_checked(token(), ata, mint.pubkey(), payer_ata, holder.pubkey(), 1, 9)},
      {&holder});
  // Decimals 9 against a mint of 6 fail the whole transaction. So create_payer_ata is included
  // again in the next send.
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().rpc_code, -32002);
  EXPECT_FALSE(wrong.error().logs.empty());
  ASSERT_TRUE(send(client,
                   {create_payer_ata,
                    ix_transfer_checked(token(), ata, mint.pubkey(), payer_ata, holder.pubkey(), 1'000'000, 6),
                    ix_transfer(token(), ata, payer_ata, holder.pubkey(), 250'000)},
                   {&holder})
                  .has_value());
  // The holder sends 1,000,000 + 250,000 = 1,250,000 and keeps 3,000,000 − 1,250,000 = 1,750,000.
  EXPECT_EQ(token_account(client, holder.pubkey())["tokenAmount"]["amount"], "1750000");
  EXPECT_EQ(token_account(client, payer.pubkey())["tokenAmount"]["amount"], "1250000");

  // With the mint authority revoked no more supply can be made.
  ASSERT_TRUE(send(client,
                   {ix_set_authority(token(), mint.pubkey(), payer.pubkey(), kAuthorityMintTokens, std::nullopt)},
                   {&payer})
                  .has_value());
  peer.expire_blockhash();
  auto more = send(client, {ix_mint_to(token(), mint.pubkey(), ata, payer.pubkey(), 1)}, {&payer});
  ASSERT_FALSE(more.has_value());
  // The refused mint of 1 leaves the supply where it was.
  EXPECT_EQ(client.get_token_supply(mint.pubkey())->amount, "3000000");
}

TEST_P(InstructionsLiteSvm, TheAtaProgramRefusesAnotherAddress) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  const auto client = peer.client();
  const auto payer = solana::Keypair::generate(), mint = solana::Keypair::generate();
  peer.airdrop(payer.pubkey(), 10'000'000'000);
  const std::uint64_t rent = *client.get_minimum_balance_for_rent_exemption(82);
  // A mint with 0 decimals and no freeze authority, created only so that the ATA program has a
  // real mint to check against.
  ASSERT_TRUE(send(client,
                   {ix_create_account(payer.pubkey(), mint.pubkey(), rent, 82, token()),
                    ix_initialize_mint2(token(), mint.pubkey(), 0, payer.pubkey(), std::nullopt)},
                   {&payer, &mint})
                  .has_value());
  // The address of the other token program is a valid PDA, but not this account's.
  const Pubkey other = *token_program_id(!GetParam());
  const Pubkey wrong = derive_ata(payer.pubkey(), mint.pubkey(), other)->address;
  // The correct token program is passed, but with the address derived under the other one, so the
  // address no longer matches the seeds.
  auto r = send(client, {ix_create_ata_idem(payer.pubkey(), wrong, payer.pubkey(), mint.pubkey(), token())}, {&payer});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, solana::ErrorKind::RpcResponse);
  // The refused create leaves no account at that address.
  EXPECT_FALSE(peer.account(wrong).has_value());
}

// Runs every InstructionsLiteSvm test twice, named Classic and Token2022 after the parameter.
INSTANTIATE_TEST_SUITE_P(BothTokenPrograms, InstructionsLiteSvm, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Token2022" : "Classic"; });

}  // namespace
}  // namespace halvek::mint
