/*
 * Reads and writes BIP-39 phrases against an English word list. read_mnemonic normalizes the text
 * with nfkd_for_word_list, splits it on Unicode white space, and looks each word up. It then
 * checks the SHA-256 checksum bits and returns the words joined by single spaces. mnemonic_seed
 * stretches that joined form with PBKDF2-HMAC-SHA512. mnemonic_from_entropy goes the other way,
 * from entropy and its checksum to words; digests and PBKDF2 buffers are wiped before return.
 */
#include "domains/crypto/mnemonic.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <vector>

#include "domains/crypto/nfkd.hpp"
#include "domains/crypto/wordlist.hpp"

namespace halvek::crypto {
namespace {

// White_Space code point at the front of `s`: its length, or 0.
std::size_t space_at_front(std::string_view s) {
  // s must be non-empty, since s[0] is read before any size check; split_words only passes text
  // from an index below its size.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;                                            // U+2000..200A, 2028, 2029, 202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Runs of white space, and any at either end, produce no empty words. Each word is a view into
// text, so text must outlive the result.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < text.size()) {
    // A multibyte space is skipped whole, while other bytes advance one at a time, so a multibyte
    // letter stays inside its word.
    if (auto n = space_at_front(text.substr(i))) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Accepts 12, 15, 18, 21 or 24; for example, 13 and 27 fail.
bool valid_word_count(std::size_t n) { return n >= 12 && n <= 24 && n % 3 == 0; }

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

// Counts bit i from the top of byte 0; for example, i = 9 reads byte 1 with mask 0x40.
bool bit_at(std::span<const std::uint8_t> bytes, std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext new_context() { return DigestContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free); }

// PBKDF2-HMAC-SHA512, one output block. The two pads' digest states are made once and copied
// into each round's contexts, so a round costs two compressions; the library's own loop sets
// its HMAC up again every round and takes about a quarter longer. The contexts wipe their state
// when freed.
bool pbkdf2_hmac_sha512(std::string_view password, std::string_view salt, unsigned rounds,
                        std::span<std::uint8_t, 64> out) {
  constexpr std::size_t kBlock = 128;
  constexpr std::size_t kDigest = 64;
  const EVP_MD* sha512 = EVP_sha512();
  std::array<std::uint8_t, kBlock> key{};
  std::array<std::uint8_t, kBlock> pad{};
  std::array<std::uint8_t, kDigest> u{};
  std::array<std::uint8_t, kDigest> t{};
  auto inner_pad = new_context(), outer_pad = new_context(), inner = new_context(), outer = new_context();
  const auto wipe = [&] {
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(pad.data(), pad.size());
    OPENSSL_cleanse(u.data(), u.size());
    OPENSSL_cleanse(t.data(), t.size());
  };
  bool ok = inner_pad && outer_pad && inner && outer;
  // A key longer than a block is its digest.
  if (ok && password.size() > kBlock)
    ok = EVP_Digest(password.data(), password.size(), key.data(), nullptr, sha512, nullptr) == 1;
  else
    std::copy(password.begin(), password.end(), key.begin());
  const auto keyed = [&](EVP_MD_CTX* ctx, std::uint8_t mask) {
    // pad is reused for both pads; each context keeps only the digest state after the one block of
    // key ^ mask.
    for (std::size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ mask;
    return EVP_DigestInit_ex(ctx, sha512, nullptr) == 1 && EVP_DigestUpdate(ctx, pad.data(), pad.size()) == 1;
  };
  // 0x36 and 0x5c are HMAC's inner and outer pad bytes.
  ok = ok && keyed(inner_pad.get(), 0x36) && keyed(outer_pad.get(), 0x5c);
  // u = HMAC(u's message); the message of the first round is the salt and the block number 1.
  const auto mac = [&](std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    // Each call copies the saved pad states instead of re-keying. The outer digest writes over u,
    // which its update has already consumed.
    return EVP_MD_CTX_copy_ex(inner.get(), inner_pad.get()) == 1 &&
           EVP_DigestUpdate(inner.get(), first.data(), first.size()) == 1 &&
           EVP_DigestUpdate(inner.get(), second.data(), second.size()) == 1 &&
           EVP_DigestFinal_ex(inner.get(), u.data(), nullptr) == 1 &&
           EVP_MD_CTX_copy_ex(outer.get(), outer_pad.get()) == 1 &&
           EVP_DigestUpdate(outer.get(), u.data(), u.size()) == 1 &&
           EVP_DigestFinal_ex(outer.get(), u.data(), nullptr) == 1;
  };
  static constexpr std::uint8_t kFirstBlock[4] = {0, 0, 0, 1};
  // Round 1 computes U1 = HMAC(salt || 00 00 00 01), and t starts as U1.
  ok = ok && mac({reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()}, kFirstBlock);
  t = u;
  // Each later round computes U_j = HMAC(U_j-1) and does t ^= U_j; with 2048 rounds that is 2047
  // more MACs. A failure stops the loop, and out is not written.
  for (unsigned round = 1; ok && round < rounds; ++round) {
    ok = mac(u, {});
    for (std::size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
  }
  if (ok) std::copy(t.begin(), t.end(), out.begin());
  wipe();
  return ok;
}

}  // namespace

std::expected<util::SecretString, std::string> read_mnemonic(std::string_view phrase) {
  // The words are views into normalized, so it must stay alive through the join.
  util::SecretString normalized(nfkd_for_word_list(phrase));
  const auto words = split_words(normalized.reveal());
  if (!valid_word_count(words.size()))
    return std::unexpected("mnemonic has an invalid word count: " + std::to_string(words.size()) +
                           ". Word count must be 12, 15, 18, 21, or 24");

  // Eleven bits per word: the entropy, then its checksum of one bit per 32 bits of entropy.
  const std::size_t total_bits = words.size() * 11;
  // For example, 12 words give 132 bits: 4 checksum bits and 128 entropy bits, in 17 bytes. 24
  // words give 264 bits: 8 and 256, in 33 bytes.
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bits = total_bits - checksum_bits;
  util::SecretBytes bits((total_bits + 7) / 8);
  const auto list = english_words();
  for (std::size_t w = 0; w < words.size(); ++w) {
    // This is a binary search, so the list must be sorted; the position found is the word's 11-bit
    // value.
    auto it = std::lower_bound(list.begin(), list.end(), words[w]);
    if (it == list.end() || *it != words[w])
      return std::unexpected("mnemonic contains an unknown word (word " + std::to_string(w) + ")");
    const auto index = static_cast<std::size_t>(it - list.begin());
    for (std::size_t b = 0; b < 11; ++b)
      if ((index >> (10 - b)) & 1) bits[(w * 11 + b) / 8] |= static_cast<std::uint8_t>(0x80 >> ((w * 11 + b) % 8));
  }
  // entropy_bits is a multiple of 32 for every accepted count, so the division is exact.
  auto digest = sha256(bits.span().first(entropy_bits / 8));
  bool checksum_ok = true;
  for (std::size_t i = 0; i < checksum_bits; ++i)
    checksum_ok = checksum_ok && bit_at(digest, i) == bit_at(bits.span(), entropy_bits + i);
  util::secure_wipe(digest.data(), digest.size());
  if (!checksum_ok) return std::unexpected(std::string("the mnemonic has an invalid checksum"));

  // This joined form, not the caller's spacing, is what mnemonic_seed receives.
  std::string joined;
  joined.reserve(normalized.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) joined += ' ';
    joined += words[i];
  }
  return util::SecretString(std::move(joined));
}

std::expected<util::SecretBytes, std::string> mnemonic_seed(const util::SecretString& words) {
  static constexpr std::string_view kSalt = "mnemonic";
  util::SecretBytes seed(64);
  // Uses the salt "mnemonic" with no passphrase appended, 2048 rounds, and one 64-byte block.
  if (!pbkdf2_hmac_sha512(words.reveal(), kSalt, 2048, std::span<std::uint8_t, 64>(seed.data(), 64)))
    return std::unexpected(std::string("PBKDF2 failed"));
  return seed;
}

util::SecretString mnemonic_from_entropy(std::span<const std::uint8_t> entropy) {
  // Expects 16 to 32 bytes in steps of 4, checked only by assert.
  assert(entropy.size() >= 16 && entropy.size() <= 32 && entropy.size() % 4 == 0);
  auto digest = sha256(entropy);
  const std::size_t entropy_bits = entropy.size() * 8;
  // For example, 16 bytes give 128 + 4 = 132 bits and 12 words; 32 bytes give 264 bits and 24
  // words.
  const std::size_t word_count = (entropy_bits + entropy_bits / 32) / 11;
  const auto list = english_words();
  std::string phrase;
  phrase.reserve(word_count * 9);  // no reallocation leaves a partial copy behind
  for (std::size_t w = 0; w < word_count; ++w) {
    std::size_t index = 0;
    for (std::size_t b = 0; b < 11; ++b) {
      const std::size_t i = w * 11 + b;
      // Bits past the entropy come from the digest, so the last word carries the checksum.
      index = (index << 1) | (i < entropy_bits ? bit_at(entropy, i) : bit_at(digest, i - entropy_bits));
    }
    if (w != 0) phrase += ' ';
    phrase += list[index];
  }
  util::secure_wipe(digest.data(), digest.size());
  return util::SecretString(std::move(phrase));
}

}  // namespace halvek::crypto
