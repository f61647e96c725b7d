#include "platform/solana/pubkey.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "platform/solana/keypair.hpp"
#include "platform/solana/pda.hpp"

namespace halvek::solana {
namespace {

TEST(Pubkey, ParseGivesTheAddressParsersTexts) {
  struct Case {
    std::string text;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", std::nullopt},
      {"11111111111111111111111111111111", std::nullopt},
      {"", "String is the wrong size"},
      {" ", "Invalid Base58 string"},
      {" TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", "Invalid Base58 string"},
      {"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA ", "Invalid Base58 string"},
      {"0okenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", "Invalid Base58 string"},
      {"2g", "String is the wrong size"},
      // Too long is refused by length before any character is looked at.
      {std::string(45, '0'), "String is the wrong size"},
      {"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DAA", "String is the wrong size"},
      {"0x9858effd232b4033e47d90003d41ec34ecaeda94", "Invalid Base58 string"},
  };
  for (const auto& c : cases) {
    auto key = Pubkey::parse(c.text);
    if (!c.error) {
      ASSERT_TRUE(key.has_value()) << c.text;
      EXPECT_EQ(key->to_base58(), c.text);
    } else {
      ASSERT_FALSE(key.has_value()) << c.text;
      EXPECT_EQ(key.error().message, *c.error) << c.text;
    }
  }
}

TEST(Signature, ParseChecksTheLength) {
  const Signature sig(Signature::Bytes{1, 2, 3});
  EXPECT_EQ(Signature::parse(sig.to_base58()), sig);
  EXPECT_EQ(Signature::parse("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA").error().kind, ErrorKind::WrongSize);
  EXPECT_EQ(Signature::parse("l").error().kind, ErrorKind::InvalidBase58);
  EXPECT_EQ(Hash::parse(std::string(45, '1')).error().kind, ErrorKind::WrongSize);
}

// Decoding is quadratic in the length: every fixed-size reader refuses a text longer than its
// size can be before decoding, so ten megabytes answer at once with the wrong-size text.
TEST(FixedSizeBase58, TextsTooLongForTheTypeAreRefusedUndecoded) {
  const std::string huge(10 << 20, 'z');
  const std::string huge_ones(10 << 20, '1');
  for (const std::string* text : {&huge, &huge_ones}) {
    EXPECT_EQ(Pubkey::parse(*text).error().message, "String is the wrong size");
    EXPECT_EQ(Hash::parse(*text).error().message, "string decoded to wrong size for hash");
    EXPECT_EQ(Signature::parse(*text).error().message, "string decoded to wrong size for signature");
    EXPECT_EQ(Keypair::from_base58(*text).error().message, "keypair must be 64 bytes");
  }
  // At the bound the texts still decode as before.
  EXPECT_EQ(Keypair::from_base58(std::string(64, '1')).error().message,
            "keypair's public half does not belong to its secret half");
  EXPECT_EQ(Keypair::from_base58(std::string(88, '1')).error().message, "keypair must be 64 bytes");
  EXPECT_EQ(Keypair::from_base58(std::string(89, '1')).error().message, "keypair must be 64 bytes");
  // A long text with a character outside the alphabet is still called not base58.
  EXPECT_EQ(Keypair::from_base58(std::string(89, '0')).error().message, "keypair is not valid base58");
  EXPECT_EQ(Signature::parse(std::string(64, '1')), Signature(Signature::Bytes{}));
}

TEST(Sha256, HashesTheConcatenation) {
  const std::string abc = "abc";
  const auto* data = reinterpret_cast<const std::uint8_t*>(abc.data());
  // FIPS 180-2 example, given in two parts
  const Hash::Bytes expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(sha256({std::span(data, 1), std::span(data + 1, 2)}).bytes(), expected);
}

Pubkey::Bytes y_coordinate(std::uint64_t y, bool sign = false) {
  Pubkey::Bytes b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(y >> (8 * i));
  if (sign) b[31] |= 0x80;
  return b;
}

TEST(OnCurve, IsPlainDecompression) {
  // The ed25519 base point's encoding, and y = 1 (the identity) with either sign bit.
  Pubkey::Bytes base_point{};
  base_point[0] = 0x58;
  for (int i = 1; i < 32; ++i) base_point[i] = 0x66;
  EXPECT_TRUE(is_on_curve(base_point));
  EXPECT_TRUE(is_on_curve(y_coordinate(1)));
  EXPECT_TRUE(is_on_curve(y_coordinate(1, true)));
  // y = 0 gives x^2 = -1, a square mod p: the order-4 points, which a subgroup check rejects.
  EXPECT_TRUE(is_on_curve(y_coordinate(0)));
  // y = 2, 7, 8: u*v is not a square, so no x exists; 3 and 9 have one.
  EXPECT_FALSE(is_on_curve(y_coordinate(2)));
  EXPECT_FALSE(is_on_curve(y_coordinate(7)));
  EXPECT_FALSE(is_on_curve(y_coordinate(8)));
  EXPECT_TRUE(is_on_curve(y_coordinate(3)));
  EXPECT_TRUE(is_on_curve(y_coordinate(9)));
  // y is taken mod p: p + 3 (which fits in 255 bits) is 3.
  Pubkey::Bytes p_plus_3;
  p_plus_3.fill(0xff);
  p_plus_3[0] = 0xed + 3;
  p_plus_3[31] = 0x7f;
  EXPECT_TRUE(is_on_curve(p_plus_3));
  // A wallet key is a point; its associated token account is a program-derived address.
  EXPECT_TRUE(is_on_curve(Pubkey::parse("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM")->bytes()));
  EXPECT_FALSE(is_on_curve(Pubkey::parse("FGETo8T8wMcN2wCjav8VK6eh3dLk63evNDPxzLSJra8B")->bytes()));
  // A small-order point (order 8): on the curve, and libsodium's validity check says no.
  const Pubkey::Bytes order8 = {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
                                0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
                                0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a};
  EXPECT_TRUE(is_on_curve(order8));
}

// libsodium's point decoding (behind crypto_core_ed25519_add, which checks no subgroup) is an
// independent plain decompression: both must agree on every input.
TEST(OnCurve, AgreesWithLibsodiumPointDecoding) {
  ASSERT_GE(sodium_init(), 0);
  Pubkey::Bytes base{};
  base[0] = 0x58;
  for (int i = 1; i < 32; ++i) base[i] = 0x66;
  unsigned char sum[32];
  Pubkey::Bytes b;
  for (int i = 0; i < 20000; ++i) {
    randombytes_buf(b.data(), b.size());
    if (i % 5 == 0) {  // y in [p, 2^255), where the reduction matters
      b.fill(0xff);
      b[0] = static_cast<std::uint8_t>(0xed + i % 19);
      b[31] = (i & 1) != 0 ? 0xff : 0x7f;
    }
    ASSERT_EQ(is_on_curve(b), crypto_core_ed25519_add(sum, b.data(), base.data()) == 0) << i;
  }
}

TEST(ProgramAddress, FindsTheFirstOffCurveBump) {
  const Pubkey program = *Pubkey::parse("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  const std::string seed_text = "seed";
  const std::span<const std::uint8_t> seed(reinterpret_cast<const std::uint8_t*>(seed_text.data()), seed_text.size());
  const std::span<const std::uint8_t> seeds[] = {seed};
  const auto found = find_program_address(seeds, program);
  ASSERT_TRUE(found.has_value());
  // Every higher bump was on the curve, and the found one recreates the address.
  const std::uint8_t bump[] = {found->bump};
  const std::span<const std::uint8_t> with_bump[] = {seed, bump};
  EXPECT_EQ(create_program_address(with_bump, program), found->address);
  for (int b = 255; b > found->bump; --b) {
    const std::uint8_t higher[] = {static_cast<std::uint8_t>(b)};
    const std::span<const std::uint8_t> s[] = {seed, higher};
    EXPECT_EQ(create_program_address(s, program).error().kind, ErrorKind::InvalidSeeds);
  }
}

TEST(ProgramAddress, RefusesLongSeeds) {
  const Pubkey program;
  const std::vector<std::uint8_t> long_seed(33, 1);
  const std::span<const std::uint8_t> seeds[] = {long_seed};
  EXPECT_FALSE(find_program_address(seeds, program).has_value());
  EXPECT_EQ(create_program_address(seeds, program).error().message,
            "Length of the seed is too long for address generation");
  const std::uint8_t one[] = {1};
  std::vector<std::span<const std::uint8_t>> sixteen(16, std::span<const std::uint8_t>(one));
  EXPECT_FALSE(find_program_address(sixteen, program).has_value());  // no room for the bump
}

}  // namespace
}  // namespace halvek::solana
