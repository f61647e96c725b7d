#include "domains/mint/instructions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/json/json.hpp"

namespace halvek::mint {
namespace {

Pubkey key(std::uint8_t fill) {
  Pubkey::Bytes b;
  b.fill(fill);
  return Pubkey(b);
}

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
  const std::vector<LayoutCase> cases = {
      {"MintTo", ix_mint_to(token, a, b, c, 1000), token, {a, b, c}, "w w s", "07e803000000000000"},
      {"MintTo max", ix_mint_to(t22, a, b, c, UINT64_MAX), t22, {a, b, c}, "w w s", "07ffffffffffffffff"},
      {"Transfer", ix_transfer(token, a, b, c, 0x0102030405060708), token, {a, b, c}, "w w s", "030807060504030201"},
      {"TransferChecked", ix_transfer_checked(t22, a, b, c, d, 5, 9), t22, {a, b, c, d}, "w - w s",
       "0c050000000000000009"},
      {"SetAuthority revoke", ix_set_authority(token, a, b, kAuthorityMintTokens, std::nullopt), token, {a, b}, "w s",
       "060000"},
      {"SetAuthority new freeze authority", ix_set_authority(t22, a, b, kAuthorityFreezeAccount, c), t22, {a, b}, "w s",
       "060101" + repeat("c3", 32)},
      {"InitializeMint2 without freeze authority", ix_initialize_mint2(token, a, 6, b, std::nullopt), token, {a}, "w",
       "1406" + kb + "00"},
      {"InitializeMint2 with freeze authority", ix_initialize_mint2(t22, a, 9, b, a), t22, {a}, "w",
       "1409" + kb + "01" + ka},
      {"FreezeAccount", ix_freeze_account(token, a, b, c), token, {a, b, c}, "w - s", "0a"},
      {"ThawAccount", ix_thaw_account(t22, a, b, c), t22, {a, b, c}, "w - s", "0b"},
      {"CreateIdempotent", ix_create_ata_idem(a, b, c, d, t22), associated_token_program_id(),
       {a, b, c, d, system_program_id(), t22}, "sw w - - - -", "01"},
      {"CreateAccount of a mint", ix_create_account(a, b, 1461600, 82, token), system_program_id(), {a, b}, "sw sw",
       "00000000" "604d160000000000" "5200000000000000" + std::string("06ddf6e1d765a193d9cbe146ceeb79ac1cb485ed5f5b37913a8cf5857eff00a9")},
      {"System Transfer", ix_system_transfer(a, b, 999850000), system_program_id(), {a, b}, "sw w",
       "02000000" "1080983b00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ix.program_id, c.program);
    ASSERT_EQ(c.ix.accounts.size(), c.accounts.size());
    for (std::size_t i = 0; i < c.accounts.size(); ++i) EXPECT_EQ(c.ix.accounts[i].pubkey, c.accounts[i]) << i;
    EXPECT_EQ(flags(c.ix), c.flags);
    EXPECT_EQ(hex(c.ix.data), c.data);
  }
  // The sizes the token programs check.
  EXPECT_EQ(ix_set_authority(token, a, b, 0, std::nullopt).data.size(), 3u);
  EXPECT_EQ(ix_set_authority(token, a, b, 0, c).data.size(), 35u);
  EXPECT_EQ(ix_initialize_mint2(token, a, 0, b, std::nullopt).data.size(), 35u);
  EXPECT_EQ(ix_initialize_mint2(token, a, 0, b, c).data.size(), 67u);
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
  ASSERT_GE(vectors.size(), 40u);
  for (const auto& v : vectors) {
    const std::string owner = v["owner"], mint = v["mint"], program = v["program"];
    SCOPED_TRACE(owner + " " + mint + " " + program);
    auto token = token_program_id(program == "2022");
    ASSERT_TRUE(token.has_value());
    auto ata = derive_ata(*Pubkey::parse(owner), *Pubkey::parse(mint), *token);
    ASSERT_TRUE(ata.has_value());
    EXPECT_EQ(ata->address.to_base58(), v["ata"].get<std::string>());
    EXPECT_EQ(ata->bump, v["bump"].get<int>());
  }
}

}  // namespace
}  // namespace halvek::mint
