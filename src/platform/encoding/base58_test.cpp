/*
 * Tests the base58 codec on fixed vectors, on characters outside its alphabet, on the fixed-length
 * decoder and on the length bound. Vectors are written in hex and turned into bytes by a helper;
 * the bound is compared with a brute-force search.
 */
#include "platform/encoding/base58.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace halvek::encoding {
namespace {

// Reads two hex digits per byte; an odd last digit is dropped, since the loop needs a full pair.
std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

struct Vector {
  std::string_view hex;
  std::string_view text;
};

// Bitcoin's published vectors plus the all-zero Solana key (the System program id).
constexpr Vector kVectors[] = {
    {"", ""},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "11111111111111111111111111111111"},
    {"06ddf6e1d765a193d9cbe146ceeb79ac1cb485ed5f5b37913a8cf5857eff00a9", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
};

TEST(Base58, EncodesAndDecodesPublishedVectors) {
  // Each vector runs both ways: encoding the bytes gives the text, and decoding the text gives the
  // bytes back.
  for (const auto& v : kVectors) {
    const auto bytes = hex(v.hex);
    EXPECT_EQ(base58_encode(bytes), v.text) << v.hex;
    const auto decoded = base58_decode(v.text);
    ASSERT_TRUE(decoded.has_value()) << v.text;
    EXPECT_EQ(*decoded, bytes) << v.text;
  }
}

TEST(Base58, RefusesCharactersOutsideTheAlphabet) {
  const std::string_view bad_texts[] = {"0",   "O",    "I",   "l",        " 2g",
                                        "2g ", "2g\n", "a+b", "\xc3\xa9", std::string_view("2\0g", 3)};
  for (const auto bad : bad_texts) EXPECT_FALSE(base58_decode(bad).has_value()) << bad;
}

TEST(Base58, DecodeExactChecksTheLength) {
  std::array<std::uint8_t, 32> key{};
  EXPECT_TRUE(base58_decode_exact("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", key));
  EXPECT_EQ(key[0], 0x06);
  EXPECT_EQ(key[31], 0xa9);
  // 2g decodes to one byte, not 32.
  EXPECT_FALSE(base58_decode_exact("2g", key));
  EXPECT_FALSE(base58_decode_exact("111111111111111111111111111111111", key));  // 33 zero bytes
  // The key text with its last character replaced by 0, which lies outside the alphabet.
  EXPECT_FALSE(base58_decode_exact("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5D0", key));
}

TEST(Base58, RoundTripsEveryLeadingZeroCount) {
  for (std::size_t zeros = 0; zeros < 5; ++zeros) {
    std::vector<std::uint8_t> bytes(zeros, 0);
    bytes.push_back(0xff);
    bytes.push_back(0x01);
    EXPECT_EQ(base58_decode(base58_encode(bytes)), bytes);
  }
}

// The bound is the longest text of that many bytes: 0xff…ff, or as many zero bytes in front as
// keep it longest.
TEST(Base58, MaxLengthIsTheLongestEncoding) {
  EXPECT_EQ(base58_max_length(32), 44u);
  EXPECT_EQ(base58_max_length(64), 88u);
  EXPECT_EQ(base58_max_length(0), 0u);
  // For each size, every count of leading zeros before 0xff bytes is encoded, and the longest text
  // must equal the bound.
  for (std::size_t n = 1; n <= 64; ++n) {
    std::size_t longest = 0;
    for (std::size_t zeros = 0; zeros <= n; ++zeros) {
      std::vector<std::uint8_t> bytes(n, 0xff);
      std::fill(bytes.begin(), bytes.begin() + zeros, 0);
      longest = std::max(longest, base58_encode(bytes).size());
    }
    EXPECT_EQ(base58_max_length(n), longest) << n;
  }
}

TEST(Base58, DecodeExactRefusesLongTextsUndecoded) {
  std::array<std::uint8_t, 32> key{};
  // 10 << 20 is 10,485,760 characters, refused by the length check against 44 before any decoding;
  // 45 '1's are one past that bound.
  EXPECT_FALSE(base58_decode_exact(std::string(10 << 20, 'z'), key));
  EXPECT_FALSE(base58_decode_exact(std::string(45, '1'), key));
}

}  // namespace
}  // namespace halvek::encoding
