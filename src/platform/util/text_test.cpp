/*
 * Checks that trim strips ASCII and multi-byte White_Space but keeps a zero-width space and a
 * two-byte letter. Also checks that new_uuid_v4 gives well-formed, distinct ids.
 */
#include "platform/util/text.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace halvek::util {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0"
       "devnet"
       "\xE3\x80\x80",
       "devnet"},  // no-break space, ideographic space
      {"\xE2\x80\x83"
       "a"
       "\xE2\x80\xA8",
       "a"},  // em space, line separator
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},                     // zero-width space is not White_Space
      {"\xC3\xBC", "\xC3\xBC"},  // ü stays whole
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.want) << c.in;
}

TEST(Uuid, IsVersion4AndDistinct) {
  // The pattern pins the version digit to 4 and the variant digit to 8, 9, a or b.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // All 200 ids must differ.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace halvek::util
