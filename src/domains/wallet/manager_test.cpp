/*
 * Tests pin the wallet key rules through WalletManager's static forwarders: the index read from a
 * derivation path, the import of base58 Solana secrets, and the parsing of watch-only addresses.
 * Each test walks a table and compares either the value or the full error text, so any change in
 * wording fails here. The import tests also show that a 64-byte secret's public half is rebuilt
 * from its seed.
 */
#include "domains/wallet/manager.hpp"

#include <gtest/gtest.h>

#include "domains/crypto/derivation.hpp"
#include "platform/encoding/base58.hpp"

namespace halvek::wallet {
namespace {

// Phrase "abandon … about", Solana index 0.
constexpr const char* kSecretA =
    "27npWoNE4HfmLeQo1TyWcW7NEA28qnsnDK7kcttDQEWrCWnro83HMJ97rMmpvYYZRwDAvG4KRuB7hTBacvwD7bgi";
// The address that kSecretA's seed yields; every accepted form of the secret must come back to it.
constexpr const char* kPublicA = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";

TEST(ExtractIndex, Table) {
  struct Case {
    std::string path;
    std::optional<std::uint32_t> index;
  };
  // Traces: "m/1'/2'/3" lacks the EVM prefix, so the text after the second apostrophe, "/3", loses
  // its slash and reads 3; "m/44'/60'/0'/0/" leaves an empty last piece; 4294967296 is one past
  // the 32-bit range; '-' fails the digit check before from_chars runs.
  const Case cases[] = {
      {crypto::solana_derivation_path(0), 0},
      {crypto::solana_derivation_path(7), 7},
      {crypto::evm_derivation_path(5), 5},
      {crypto::evm_derivation_path(4294967295u), 4294967295u},
      {"imported", std::nullopt},
      {"m/44'/501'/x'/0'", std::nullopt},
      {"m/44'/501'", std::nullopt},  // two pieces
      {"m/44'/501'/+9'/0'", 9},
      {"m/44'/501'/-1'/0'", std::nullopt},
      {"m/44'/501'/4294967296'/0'", std::nullopt},
      {"m/44'/60'/0'/0/abc", std::nullopt},
      {"m/44'/60'/0'/0/", std::nullopt},
      {"m/44'/60'/0'/0/+3", 3},
      {"m/44'/1'/12/0", std::nullopt},  // third piece "/12/0": a slash inside is not a number
      {"m/1'/2'/3", 3},
  };
  // The path is streamed on failure so that the failing row is named.
  for (const auto& c : cases) EXPECT_EQ(WalletManager::extract_index(c.path), c.index) << c.path;
}

std::string base58(std::span<const std::uint8_t> bytes) { return encoding::base58_encode(bytes); }

TEST(ImportSecret, AcceptedForms) {
  const auto keypair = *encoding::base58_decode(kSecretA);
  // Keeps the seed and pads with 0x11 to 64 bytes, giving a public half that does not belong to
  // the seed.
  std::vector<std::uint8_t> wrong_half(keypair.begin(), keypair.begin() + 32);
  wrong_half.resize(64, 0x11);
  const std::string forms[] = {
      kSecretA, std::string(" \t") + kSecretA + "\r\n",
      base58(std::span(keypair).first(32)),  // the seed alone
      base58(wrong_half),                    // the public half is replaced
  };
  for (const auto& text : forms) {
    auto r = WalletManager::keypair_from_base58_secret(util::SecretString(text));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->pubkey().to_base58(), kPublicA);
    // Only the seed is kept, so every form comes back as kSecretA itself.
    EXPECT_EQ(r->to_base58().reveal(), kSecretA);
  }
}

TEST(ImportSecret, Failures) {
  const std::vector<std::uint8_t> bytes48(48, 7);
  struct Case {
    std::string text;
    std::string error;
  };
  // Offsets count in the trimmed text: "  abcOl" loses two spaces, so 'O' is at byte 3, and the
  // later bad 'l' goes unnamed. "11" decodes to two zero bytes.
  const Case cases[] = {
      {"", "Internal error: secret must not be empty"},
      {" \n\t\xC2\xA0", "Internal error: secret must not be empty"},
      {base58(bytes48), "Internal error: invalid secret length: expected 32 or 64 bytes after base58, got 48"},
      {"11", "Internal error: invalid secret length: expected 32 or 64 bytes after base58, got 2"},
      {"abc0def", "Internal error: base58 decode failed: provided string contained invalid character '0' at byte 3"},
      {"  abcOl", "Internal error: base58 decode failed: provided string contained invalid character 'O' at byte 3"},
      {"ab cd", "Internal error: base58 decode failed: provided string contained invalid character ' ' at byte 2"},
      {"ab\tcd", "Internal error: base58 decode failed: provided string contained invalid character '\\t' at byte 2"},
      {"ab\xC3\xA9",
       "Internal error: base58 decode failed: provided string contained non-ascii character starting at byte 2"},
  };
  for (const auto& c : cases) {
    auto r = WalletManager::keypair_from_base58_secret(util::SecretString(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), WalletError::Kind::Internal);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// A secret or an address of ten megabytes answers at once (decoding it would take hours),
// with the texts a decode would give: the invalid character first, then the size.
TEST(ImportSecret, TextsTooLongForAKeypairAreRefusedUndecoded) {
  // 10 << 20 is 10,485,760 'z' characters, all in the alphabet, so only the length check stops it.
  const std::string huge(10 << 20, 'z');
  struct Case {
    std::string text;
    std::string error;
  };
  // 88 '1's still decode, to 88 zero bytes, while 89 are refused undecoded; a bad byte after the
  // huge run is still named at its offset, because the character check comes before the size text.
  const Case cases[] = {
      {huge, "Internal error: invalid secret length: expected 32 or 64 bytes after base58, got more than 64"},
      {std::string(89, '1'),
       "Internal error: invalid secret length: expected 32 or 64 bytes after base58, got more than 64"},
      {std::string(88, '1'), "Internal error: invalid secret length: expected 32 or 64 bytes after base58, got 88"},
      {huge + "0", "Internal error: base58 decode failed: provided string contained invalid character '0' at byte " +
                       std::to_string(huge.size())},
      {huge + "\xC3\xA9",
       "Internal error: base58 decode failed: provided string contained non-ascii character "
       "starting at byte " +
           std::to_string(huge.size())},
  };
  for (const auto& c : cases) {
    auto r = WalletManager::keypair_from_base58_secret(util::SecretString(c.text));
    ASSERT_FALSE(r) << c.text.size();
    EXPECT_EQ(r.error().text(), c.error) << c.text.size();
  }
  EXPECT_EQ(WalletManager::parse_watch_only_address(huge).error().text(),
            "Internal error: invalid public key: String is the wrong size");
}

TEST(WatchOnlyAddress, Table) {
  struct Case {
    std::string text;
    std::string result;  // the address, or the error text
    bool ok;
  };
  // 32 '1's are 32 zero bytes, a valid address; the hex address gets the base58 text rather than
  // the size text, its '0' being outside the alphabet.
  const Case cases[] = {
      {kPublicA, kPublicA, true},
      {std::string("\n ") + kPublicA + " ", kPublicA, true},
      {"11111111111111111111111111111111", "11111111111111111111111111111111", true},
      {"", "Internal error: public_key must not be empty", false},
      {"   ", "Internal error: public_key must not be empty", false},
      {std::string(kPublicA) + "1", "Internal error: invalid public key: String is the wrong size", false},
      {std::string(45, '2'), "Internal error: invalid public key: String is the wrong size", false},
      {"abc", "Internal error: invalid public key: String is the wrong size", false},
      {"0x9858effd232b4033e47d90003d41ec34ecaeda94", "Internal error: invalid public key: Invalid Base58 string",
       false},
  };
  for (const auto& c : cases) {
    auto r = WalletManager::parse_watch_only_address(c.text);
    if (c.ok) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().text();
      EXPECT_EQ(*r, c.result);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().text(), c.result);
    }
  }
}

}  // namespace
}  // namespace halvek::wallet
