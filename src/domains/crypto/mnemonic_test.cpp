/*
 * Tests the BIP-39 reader, seed and generator against published vectors and OpenSSL's PBKDF2,
 * together with the word list and NFKD step they depend on. The word list is checked by the
 * SHA-256 of its newline-terminated words and by its order. The NFKD table is checked for strict
 * order, and the decomposition is checked case by case. Phrases made from entropy are read back
 * through read_mnemonic, and their seeds are compared with the library's stretch. The reader's
 * tests cover spacing and compatibility forms, and the order in which it reports count, word and
 * checksum errors.
 */
#include "domains/crypto/mnemonic.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "domains/crypto/derivation.hpp"
#include "domains/crypto/nfkd.hpp"
#include "domains/crypto/wordlist.hpp"

namespace halvek::crypto {
namespace {

// The phrase of sixteen zero bytes of entropy, the first vector below; the seed and normalisation
// tests reuse it.
constexpr const char* kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Turns each pair of hex digits into one byte, for example "7f80" into {0x7f, 0x80}. A lone
// trailing digit is dropped by the i + 1 < size test, and a non-hex pair makes std::stoi throw.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(WordList, IsTheCanonicalEnglishListInByteOrder) {
  std::string file;
  // Rebuilds the list as a file with one word per line, every line ending in a newline, so the
  // whole file can be hashed and compared with the fixed digest.
  for (auto w : english_words()) file.append(w).append("\n");
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(file.data(), file.size(), digest.data(), &len, EVP_sha256(), nullptr);
  EXPECT_EQ(to_hex0x(digest), "0x2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  // The reader finds words by binary search.
  EXPECT_TRUE(std::is_sorted(english_words().begin(), english_words().end()));
}

TEST(Nfkd, TableIsSortedForLookup) {
  // adjacent_find with >= stops at the first pair that is not strictly increasing. Reaching end
  // therefore means ascending code points with no duplicates, which the exact-match lower_bound in
  // nfkd_for_word_list relies on.
  const auto t = detail::decompositions();
  EXPECT_TRUE(std::adjacent_find(t.begin(), t.end(),
                                 [](const auto& a, const auto& b) { return a.code_point >= b.code_point; }) == t.end());
}

TEST(Nfkd, DecomposesWhatCanMatchAnAsciiWord) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"abandon", "abandon"},
      {"\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83", "abc"},  // full-width letters
      {"\xEF\xAC\x81sh", "fish"},                       // the ligature fi
      {"a\xC2\xA0"
       "b",
       "a b"},  // no-break space
      {"a\xC2\xA8"
       "b",
       "a \xCC\x88"
       "b"},                                             // diaeresis: a space and a combining mark
      {"caf\xC3\xA9", "cafe\xCC\x81"},                   // a letter and a combining mark
      {"\xCE\xB1\xE2\x82\xAC", "\xCE\xB1\xE2\x82\xAC"},  // no ASCII in their forms: kept
      {"x\xFFy", "x\xFFy"},                              // invalid UTF-8 is kept
  };
  // The input is streamed after the check so a failure names the case.
  for (const auto& c : cases) EXPECT_EQ(nfkd_for_word_list(c.in), c.out) << c.in;
}

TEST(Mnemonic, FromEntropyMatchesPublishedVectors) {
  struct Case {
    const char* entropy;
    const char* phrase;
  };
  // The entropy lengths are 16, 16, 20 and 32 bytes (32, 32, 40 and 64 hex digits), giving 12, 12,
  // 15 and 24 words.
  const Case cases[] = {
      {"00000000000000000000000000000000", kPhraseA},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank yellow"},
      {"ffffffffffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrist"},
      {"8080808080808080808080808080808080808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic "
       "avoid letter advice cage absurd amount doctor acoustic bless"},
  };
  for (const auto& c : cases) {
    const auto entropy = from_hex(c.entropy);
    const auto phrase = mnemonic_from_entropy(entropy);
    EXPECT_EQ(phrase.reveal(), c.phrase);
    // Reading each generated phrase back must succeed and give the same single-spaced text, so the
    // checksum the generator appends is one the reader accepts.
    auto read = read_mnemonic(phrase.reveal());
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->reveal(), c.phrase);
  }
}

TEST(Mnemonic, SeedOfPhraseA) {
  auto words = read_mnemonic(kPhraseA);
  ASSERT_TRUE(words);
  auto seed = mnemonic_seed(*words);
  ASSERT_TRUE(seed);
  EXPECT_EQ(to_hex0x(seed->span()),
            "0x5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6c43daea66"
            "90f20ad3d8d48b2d2ce9e38e4");
}

// The stretch against the library's own PBKDF2, for every phrase length: 24 words of long
// words pass the digest's block size, so the HMAC key is hashed first.
TEST(Mnemonic, SeedIsTheLibrarysPbkdf2ForEveryPhraseLength) {
  // Five lengths times three fill bytes make fifteen phrases, covering every word count.
  for (std::size_t bytes : {16u, 20u, 24u, 28u, 32u}) {
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
      std::vector<std::uint8_t> entropy(bytes, fill);
      // XORing the last byte with the length makes the entropy differ per length; for example, 16
      // bytes of 0xFF end in 0xEF.
      entropy.back() ^= static_cast<std::uint8_t>(bytes);
      const auto phrase = mnemonic_from_entropy(entropy);
      auto seed = mnemonic_seed(phrase);
      ASSERT_TRUE(seed);
      std::array<std::uint8_t, 64> expected{};
      // The reference stretch is PBKDF2-HMAC-SHA512 over the phrase bytes, with the 8-byte salt
      // "mnemonic", 2048 iterations and a 64-byte output. The library returns 1 on success.
      ASSERT_EQ(PKCS5_PBKDF2_HMAC(phrase.reveal().data(), static_cast<int>(phrase.size()),
                                  reinterpret_cast<const unsigned char*>("mnemonic"), 8, 2048, EVP_sha512(), 64,
                                  expected.data()),
                1);
      // The phrase length in bytes is printed on failure, since that length decides whether the
      // HMAC key is longer than SHA-512's 128-byte block.
      EXPECT_EQ(to_hex0x(seed->span()), to_hex0x(expected)) << phrase.size() << " bytes of phrase";
    }
  }
}

TEST(Mnemonic, ReaderNormalisesSpacingAndCompatibilityForms) {
  // Each variant must read as kPhraseA. They use leading, trailing and repeated white space,
  // including tab, CR and LF; non-ASCII spaces between words; and a last word whose NFKD form is
  // ASCII.
  const std::string variants[] = {
      std::string("  \tabandon\n\nabandon abandon  abandon abandon abandon abandon abandon abandon abandon abandon "
                  "about \r\n"),
      // no-break and ideographic spaces between words
      std::string("abandon\xC2\xA0"
                  "abandon\xE3\x80\x80"
                  "abandon abandon abandon abandon abandon abandon abandon "
                  "abandon abandon about"),
      // the last word in full-width letters
      std::string("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                  "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x8F\xEF\xBD\x95\xEF\xBD\x94"),
  };
  for (const auto& v : variants) {
    auto words = read_mnemonic(v);
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(words->reveal(), kPhraseA);
  }
}

TEST(Mnemonic, ReaderErrorsInOrderCountWordChecksum) {
  struct Case {
    std::string phrase;
    const char* error;
  };
  const std::string eleven = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  // "xx " + eleven has twelve words, so the unknown first word is reported. Upper case fails
  // because ASCII is left as it is and the list is lower case. "café" decomposes to a letter plus
  // a combining mark and is still no word. Twelve "abandon" and fifteen "zoo" are all known words,
  // but their checksum bits do not match.
  const Case cases[] = {
      {"", "mnemonic has an invalid word count: 0. Word count must be 12, 15, 18, 21, or 24"},
      {eleven, "mnemonic has an invalid word count: 11. Word count must be 12, 15, 18, 21, or 24"},
      {"xx " + eleven, "mnemonic contains an unknown word (word 0)"},
      // the count is checked before the words
      {"xx " + eleven + " yy", "mnemonic has an invalid word count: 13. Word count must be 12, 15, 18, 21, or 24"},
      {"ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABANDON ABOUT",
       "mnemonic contains an unknown word (word 0)"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abou",
       "mnemonic contains an unknown word (word 11)"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon caf\xC3\xA9 abandon about",
       "mnemonic contains an unknown word (word 9)"},
      // a diaeresis decomposes into a space and splits its word
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon\xC2\xA8"
       "about",
       "mnemonic contains an unknown word (word 11)"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
       "the mnemonic has an invalid checksum"},
      {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo", "the mnemonic has an invalid checksum"},
  };
  for (const auto& c : cases) {
    // The ASSERT stops at the first phrase the reader wrongly accepts, before r.error() would be
    // read from a value.
    auto r = read_mnemonic(c.phrase);
    ASSERT_FALSE(r.has_value()) << c.phrase;
    EXPECT_EQ(r.error(), c.error) << c.phrase;
  }
}

}  // namespace
}  // namespace halvek::crypto
