/*
 * Checks derivation against fixed vectors and its own invariants. The tests cover Solana and EVM
 * keys for two phrases at several indexes, the layout of the Solana secret, and the EVM hex forms.
 * They also check that spacing in the phrase changes only the stored copy, the exact error texts
 * and their order, and that seed-based and phrase-based derivation agree. Finally they cover the
 * path strings, to_hex0x, and a table for read_hd_path. Each test calls only the public functions
 * of derivation.hpp.
 */
#include "domains/crypto/derivation.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "platform/encoding/base58.hpp"

namespace halvek::crypto {
namespace {

// Both phrases are valid 12-word phrases, so they pass the word-count, lookup and checksum checks.
constexpr const char* kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kPhraseJunk = "test test test test test test test test test test test junk";

// Known answers, checked against independent implementations.
TEST(Derivation, KnownAnswers) {
  struct Case {
    const char* phrase;
    bool evm;
    std::uint32_t index;
    const char* public_key;
    const char* secret;  // empty: not checked
  };
  // Indexes 0, 1 and 2 check that the index reaches its path component, not only the master node.
  const Case cases[] = {
      {kPhraseA, false, 0, "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk",
       "27npWoNE4HfmLeQo1TyWcW7NEA28qnsnDK7kcttDQEWrCWnro83HMJ97rMmpvYYZRwDAvG4KRuB7hTBacvwD7bgi"},
      {kPhraseA, false, 1, "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb", ""},
      {kPhraseA, false, 2, "7WktogJEd2wQ9eH2oWusmcoFTgeYi6rS632UviTBJ2jm", ""},
      {kPhraseA, true, 0, "0x9858effd232b4033e47d90003d41ec34ecaeda94",
       "0x1ab42cc412b618bdea3a599e3c9bae199ebf030895b039e9db1e30dafb12b727"},
      {kPhraseA, true, 1, "0x6fac4d18c912343bf86fa7049364dd4e424ab9c0", ""},
      {kPhraseA, true, 2, "0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a", ""},
      {kPhraseJunk, true, 0, "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266",
       "0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80"},
      {kPhraseJunk, false, 0, "oeYf6KAJkLYhBuR8CiGc6L4D4Xtfepr85fuDgA9kq96", ""},
  };
  for (const auto& c : cases) {
    auto w = c.evm ? derive_evm_wallet(c.phrase, c.index) : derive_hd_wallet(c.phrase, c.index);
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(w->public_key, c.public_key) << (c.evm ? "evm " : "solana ") << c.index;
    // An empty secret has a first byte of 0, so only the rows that give one compare secrets.
    if (*c.secret) {
      EXPECT_EQ(w->secret_key.reveal(), c.secret);
    }
    // Every success must carry the phrase exactly as passed.
    EXPECT_EQ(w->phrase.reveal(), c.phrase);
  }
}

TEST(Derivation, SolanaSecretIsSeedFollowedByItsPublicKey) {
  // 4294967295 already has bit 31 set; Solana derivation still succeeds with it, unlike EVM
  // derivation.
  for (std::uint32_t index : {0u, 7u, 4294967295u}) {
    auto w = derive_hd_wallet(kPhraseA, index);
    ASSERT_TRUE(w);
    auto keypair = encoding::base58_decode(w->secret_key.reveal());
    auto public_key = encoding::base58_decode(w->public_key);
    ASSERT_TRUE(keypair && public_key);
    ASSERT_EQ(keypair->size(), 64u);
    ASSERT_EQ(public_key->size(), 32u);
    // Bytes 32-63 of the decoded keypair must equal the public key.
    EXPECT_TRUE(std::equal(public_key->begin(), public_key->end(), keypair->begin() + 32));
    unsigned char pk[32], sk[64];
    // Regenerating from bytes 0-31 with libsodium must give the same public key, which shows those
    // bytes are the Ed25519 seed.
    crypto_sign_seed_keypair(pk, sk, keypair->data());
    EXPECT_TRUE(std::equal(pk, pk + 32, public_key->begin()));
  }
}

TEST(Derivation, EvmFormsAreLowerCaseAndFixedLength) {
  // 2147483647 is the largest index the EVM path reader accepts.
  for (std::uint32_t index : {0u, 3u, 2147483647u}) {
    auto w = derive_evm_wallet(kPhraseJunk, index);
    ASSERT_TRUE(w) << w.error();
    // 42 is "0x" plus 40 digits for 20 bytes; 66 is "0x" plus 64 digits for 32 bytes.
    EXPECT_EQ(w->public_key.size(), 42u);
    EXPECT_EQ(w->secret_key.size(), 66u);
    for (const auto& s : {w->public_key, w->secret_key.reveal()}) {
      EXPECT_EQ(s.substr(0, 2), "0x");
      EXPECT_EQ(s.find_first_not_of("0123456789abcdef", 2), std::string::npos) << s;
    }
  }
}

TEST(Derivation, SpacingChangesNothingButThePhraseCopy) {
  // Tabs, runs of spaces, a newline, CRLF and leading or trailing spaces all separate words in
  // split_words.
  const std::string spaced =
      " abandon\tabandon  abandon\nabandon abandon abandon abandon abandon abandon abandon abandon\r\nabout ";
  for (bool evm : {false, true}) {
    auto a = evm ? derive_evm_wallet(kPhraseA, 4) : derive_hd_wallet(kPhraseA, 4);
    auto b = evm ? derive_evm_wallet(spaced, 4) : derive_hd_wallet(spaced, 4);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->public_key, b->public_key);
    EXPECT_EQ(a->secret_key.reveal(), b->secret_key.reveal());
    EXPECT_EQ(b->phrase.reveal(), spaced);
  }
}

TEST(Derivation, Failures) {
  // Eleven words fail the count before any word is looked up.
  const std::string eleven = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  // Word lookup is exact, so upper case is an unknown word; word numbers count from 0.
  const std::string upper =
      "ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABOUT";
  struct Case {
    std::string phrase;
    bool evm;
    std::uint32_t index;
    const char* error;
  };
  // Twelve copies of one valid word pass the count and the lookup but fail the checksum. EVM
  // indexes of 2^31 and above fail in the path reader, with the path quoted in the error.
  const Case cases[] = {
      {eleven, false, 0,
       "invalid mnemonic: mnemonic has an invalid word count: 11. Word count must be 12, 15, 18, 21, or 24"},
      {eleven, true, 0,
       "invalid mnemonic: mnemonic has an invalid word count: 11. Word count must be 12, 15, 18, 21, or 24"},
      {upper, false, 0, "invalid mnemonic: mnemonic contains an unknown word (word 0)"},
      {upper, true, 0, "invalid mnemonic: mnemonic contains an unknown word (word 0)"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon", true, 0,
       "invalid mnemonic: the mnemonic has an invalid checksum"},
      {kPhraseA, true, 2147483648u, "invalid derivation path 'm/44'/60'/0'/0/2147483648': invalid child number"},
      {kPhraseA, true, 4294967295u, "invalid derivation path 'm/44'/60'/0'/0/4294967295': invalid child number"},
      // the phrase is read before the path
      {eleven, true, 2147483648u,
       "invalid mnemonic: mnemonic has an invalid word count: 11. Word count must be 12, 15, 18, 21, or 24"},
  };
  for (const auto& c : cases) {
    auto r = c.evm ? derive_evm_wallet(c.phrase, c.index) : derive_hd_wallet(c.phrase, c.index);
    ASSERT_FALSE(r.has_value()) << c.phrase;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Derivation, FromSeedMatchesFromPhrase) {
  for (const char* phrase : {kPhraseA, kPhraseJunk}) {
    // The seed is 64 bytes, and each index must give the same keys as the phrase path while
    // leaving the phrase empty.
    auto seed = hd_seed(phrase);
    ASSERT_TRUE(seed) << seed.error();
    ASSERT_EQ(seed->size(), 64u);
    for (std::uint32_t index : {0u, 1u, 59u, 4294967295u}) {
      auto a = derive_hd_wallet(phrase, index);
      auto b = derive_hd_wallet_from_seed(*seed, index);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->public_key, b->public_key);
      EXPECT_EQ(a->secret_key.reveal(), b->secret_key.reveal());
      EXPECT_TRUE(b->phrase.empty());
    }
  }
  // hd_seed reports the same mnemonic errors as derive_hd_wallet.
  auto bad = hd_seed("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid mnemonic: the mnemonic has an invalid checksum");
}

TEST(Derivation, Paths) {
  EXPECT_EQ(solana_derivation_path(0), "m/44'/501'/0'/0'");
  EXPECT_EQ(solana_derivation_path(12), "m/44'/501'/12'/0'");
  EXPECT_EQ(evm_derivation_path(0), "m/44'/60'/0'/0/0");
  // The path string is built for any index; the limit of 2^31 applies only when derive_evm_wallet
  // reads it.
  EXPECT_EQ(evm_derivation_path(4294967295u), "m/44'/60'/0'/0/4294967295");
}

TEST(Derivation, ToHex0x) {
  // An empty span still gets the prefix.
  EXPECT_EQ(to_hex0x({}), "0x");
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex0x(bytes), "0x000fa0ff");
}

TEST(HdPathReader, Table) {
  constexpr std::uint32_t H = 0x80000000u;
  using V = std::vector<std::uint32_t>;
  struct Case {
    const char* path;
    V components;
    const char* error;  // empty: success
  };
  // The rows cover skipped empty pieces, a bare root, a single allowed '+', the 32-bit limit, a
  // case-sensitive root, and the piece rejects found by read_u32. Each error quotes the piece,
  // apostrophe included.
  const Case cases[] = {
      {"m/44'/501'/0'/0'", V{44 | H, 501 | H, 0 | H, 0 | H}, ""},
      {"m//44'/501'/0'//0'/", V{44 | H, 501 | H, 0 | H, 0 | H}, ""},
      {"m", V{}, ""},
      {"m/", V{}, ""},
      {"m/+5/7", V{5, 7}, ""},
      {"m/4294967295", V{4294967295u}, ""},
      {"m/2147483648'", V{0x80000000u}, ""},
      {"M/44'", V{}, "invalid path root: M"},
      {"/44'", V{}, "invalid path root: "},
      {" m/44'", V{}, "invalid path root:  m"},
      {"m/x'", V{}, "invalid path component: x'"},
      {"m/'", V{}, "invalid path component: '"},
      {"m/+", V{}, "invalid path component: +"},
      {"m/++5", V{}, "invalid path component: ++5"},
      {"m/-1", V{}, "invalid path component: -1"},
      {"m/5''", V{}, "invalid path component: 5''"},
      {"m/ 5", V{}, "invalid path component:  5"},
      {"m/4294967296", V{}, "invalid path component: 4294967296"},
      {"m/44'/501'/1h", V{}, "invalid path component: 1h"},
  };
  for (const auto& c : cases) {
    auto r = read_hd_path(c.path);
    if (*c.error) {
      ASSERT_FALSE(r.has_value()) << c.path;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error();
      EXPECT_EQ(*r, c.components) << c.path;
    }
  }
}

}  // namespace
}  // namespace halvek::crypto
