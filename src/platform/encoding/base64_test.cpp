/*
 * Checks base64 against the RFC 4648 vectors in both directions, and against malformed texts.
 */
#include "platform/encoding/base64.hpp"

#include <gtest/gtest.h>

namespace halvek::encoding {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), text);
    EXPECT_EQ(base64_decode(text), bytes_of(plain)) << text;
  }
  // Bytes whose encoding uses only + and /, the two characters the URL-safe alphabet replaces.
  const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64_encode(high), "+/+/");
  EXPECT_EQ(base64_decode("+/+/"), high);
}

TEST(Base64, RefusesMalformedText) {
  // Missing or extra padding, blanks, a line break, URL-safe characters, text after padding and a
  // stray symbol must all be refused.
  for (std::string_view bad : {"Zg", "Zg=", "Zm9v ", " Zm9v", "Zm9\nv", "-_-_", "Zg==Zg==", "Z===", "Zm9v!"})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace halvek::encoding
