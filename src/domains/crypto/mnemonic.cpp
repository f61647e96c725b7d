#include "domains/crypto/mnemonic.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

#include "domains/crypto/nfkd.hpp"
#include "domains/crypto/wordlist.hpp"

namespace halvek::crypto {
namespace {

// White_Space code point at the front of `s`: its length, or 0.
std::size_t space_at_front(std::string_view s) {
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

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < text.size()) {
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

bool valid_word_count(std::size_t n) { return n >= 12 && n <= 24 && n % 3 == 0; }

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

bool bit_at(std::span<const std::uint8_t> bytes, std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

std::expected<util::SecretString, std::string> read_mnemonic(std::string_view phrase) {
  util::SecretString normalized(nfkd_for_word_list(phrase));
  const auto words = split_words(normalized.reveal());
  if (!valid_word_count(words.size()))
    return std::unexpected("mnemonic has an invalid word count: " + std::to_string(words.size()) +
                           ". Word count must be 12, 15, 18, 21, or 24");

  // Eleven bits per word: the entropy, then its checksum of one bit per 32 bits of entropy.
  const std::size_t total_bits = words.size() * 11;
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bits = total_bits - checksum_bits;
  util::SecretBytes bits((total_bits + 7) / 8);
  const auto list = english_words();
  for (std::size_t w = 0; w < words.size(); ++w) {
    auto it = std::lower_bound(list.begin(), list.end(), words[w]);
    if (it == list.end() || *it != words[w])
      return std::unexpected("mnemonic contains an unknown word (word " + std::to_string(w) + ")");
    const auto index = static_cast<std::size_t>(it - list.begin());
    for (std::size_t b = 0; b < 11; ++b)
      if ((index >> (10 - b)) & 1) bits[(w * 11 + b) / 8] |= static_cast<std::uint8_t>(0x80 >> ((w * 11 + b) % 8));
  }
  auto digest = sha256(bits.span().first(entropy_bits / 8));
  bool checksum_ok = true;
  for (std::size_t i = 0; i < checksum_bits; ++i)
    checksum_ok = checksum_ok && bit_at(digest, i) == bit_at(bits.span(), entropy_bits + i);
  util::secure_wipe(digest.data(), digest.size());
  if (!checksum_ok) return std::unexpected(std::string("the mnemonic has an invalid checksum"));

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
  if (PKCS5_PBKDF2_HMAC(words.reveal().data(), static_cast<int>(words.size()),
                        reinterpret_cast<const unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()), 2048,
                        EVP_sha512(), static_cast<int>(seed.size()), seed.data()) != 1)
    return std::unexpected(std::string("PBKDF2 failed"));
  return seed;
}

util::SecretString mnemonic_from_entropy(std::span<const std::uint8_t> entropy) {
  assert(entropy.size() >= 16 && entropy.size() <= 32 && entropy.size() % 4 == 0);
  auto digest = sha256(entropy);
  const std::size_t entropy_bits = entropy.size() * 8;
  const std::size_t word_count = (entropy_bits + entropy_bits / 32) / 11;
  const auto list = english_words();
  std::string phrase;
  phrase.reserve(word_count * 9);  // no reallocation leaves a partial copy behind
  for (std::size_t w = 0; w < word_count; ++w) {
    std::size_t index = 0;
    for (std::size_t b = 0; b < 11; ++b) {
      const std::size_t i = w * 11 + b;
      index = (index << 1) | (i < entropy_bits ? bit_at(entropy, i) : bit_at(digest, i - entropy_bits));
    }
    if (w != 0) phrase += ' ';
    phrase += list[index];
  }
  util::secure_wipe(digest.data(), digest.size());
  return util::SecretString(std::move(phrase));
}

}  // namespace halvek::crypto
