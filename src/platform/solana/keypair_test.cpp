/*
 * Checks the Ed25519 keypair code three ways: against a fixed published vector, through a generate
 * and base58 round trip, and with malformed secret texts. The malformed texts must each be refused
 * with one fixed message that never quotes the input.
 */
#include "platform/solana/keypair.hpp"

#include <gtest/gtest.h>

#include "platform/encoding/base58.hpp"

namespace halvek::solana {
namespace {

// Reads two hex digits at a time, so a trailing odd digit is dropped; std::stoi throws on a pair
// that is not hex.
std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// RFC 8032, section 7.1, test 1.
const auto kSeed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const auto kPublic = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const auto kSignature = hex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
    "5141438e7a100b");

// Builds the 64-byte form that from_bytes accepts: the seed followed by its own public key.
std::vector<std::uint8_t> keypair_bytes() {
  auto bytes = kSeed;
  bytes.insert(bytes.end(), kPublic.begin(), kPublic.end());
  return bytes;
}

TEST(Keypair, SignsAsEd25519) {
  auto kp = Keypair::from_bytes(keypair_bytes());
  ASSERT_TRUE(kp.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(kp->pubkey().bytes().begin(), kp->pubkey().bytes().end()), kPublic);
  // Ed25519 signing is deterministic, so signing the empty message must give exactly the expected
  // signature bytes.
  const Signature sig = kp->sign({});
  EXPECT_EQ(std::vector<std::uint8_t>(sig.bytes().begin(), sig.bytes().end()), kSignature);
  EXPECT_TRUE(verify(kp->pubkey(), {}, sig));
  const std::uint8_t other[] = {1};
  EXPECT_FALSE(verify(kp->pubkey(), other, sig));
}

TEST(Keypair, RoundTripsThroughBase58) {
  const Keypair kp = Keypair::generate();
  const auto text = kp.to_base58();
  auto back = Keypair::from_base58(text.reveal());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->pubkey(), kp.pubkey());
  // Two fresh keys should never share a public key, which shows generate draws new random seeds.
  EXPECT_NE(Keypair::generate().pubkey(), kp.pubkey());
}

TEST(Keypair, RefusesMalformedSecretsWithoutQuotingThem) {
  const auto good = keypair_bytes();
  auto mismatched = good;
  // Byte 40 lies in the public half (bytes 32 to 63), so flipping one bit there makes the stored
  // half disagree with the key derived from the seed.
  mismatched[40] ^= 1;
  auto other_public = good;
  std::copy(kSeed.begin(), kSeed.end(), other_public.begin() + 32);  // seed twice
  const std::string good_text = encoding::base58_encode(good);
  struct Case {
    std::string text;
    std::string message;
  };
  // Too long, too short and empty texts all get the size message. Texts with a character outside
  // the alphabet, such as the space or the '0', get the base58 message. The million-character
  // cases show that the length check picks its message by alphabet alone, before any decode.
  const Case cases[] = {
      {encoding::base58_encode(mismatched), "keypair's public half does not belong to its secret half"},
      {encoding::base58_encode(other_public), "keypair's public half does not belong to its secret half"},
      {encoding::base58_encode(std::span(good).first(63)), "keypair must be 64 bytes"},
      {encoding::base58_encode(kSeed), "keypair must be 64 bytes"},
      {good_text + "1", "keypair must be 64 bytes"},
      {" " + good_text, "keypair is not valid base58"},
      {"0x9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", "keypair is not valid base58"},
      {"", "keypair must be 64 bytes"},
      {std::string(1'000'000, 'z'), "keypair must be 64 bytes"},  // refused before the slow decode
      {std::string(1'000'000, 'z') + "0", "keypair is not valid base58"},
  };
  // Each case must fail as InvalidKeypair with the exact fixed message, which proves the secret
  // text never appears in the error.
  for (const auto& c : cases) {
    auto kp = Keypair::from_base58(c.text);
    ASSERT_FALSE(kp.has_value());
    EXPECT_EQ(kp.error().kind, ErrorKind::InvalidKeypair);
    EXPECT_EQ(kp.error().message, c.message);
  }
}

}  // namespace
}  // namespace halvek::solana
