// Moved-from secrets keep no clear text, checked on the string's storage itself.
#include "platform/util/secret.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace halvek::util {
namespace {

// Every byte of the text's buffer up to its capacity.
bool storage_is_zero(const std::string& text) {
  return std::all_of(text.data(), text.data() + text.capacity(), [](char c) { return c == 0; });
}

bool inside(const void* object, std::size_t size, const char* p) {
  const char* begin = static_cast<const char*>(object);
  return p >= begin && p < begin + size;
}

TEST(SecretString, MovesWipeTheWholeSourceBuffer) {
  // 15 and fewer characters live in the string object itself; more on the heap.
  for (const std::size_t length : {1u, 7u, 15u, 16u, 64u}) {
    SCOPED_TRACE(length);
    const std::string clear(length, 'k');

    SecretString source{std::string(clear)};
    const char* storage = source.reveal().data();
    const bool in_object = inside(&source, sizeof source, storage);
    EXPECT_EQ(in_object, length <= 15);
    SecretString moved(std::move(source));
    EXPECT_EQ(moved.reveal(), clear);
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(storage_is_zero(source.reveal()));
    // A short text's source still holds the very buffer the text was in.
    if (in_object) EXPECT_EQ(source.reveal().data(), storage);

    // Assignment over a short and over a long text: the source keeps no byte of either.
    for (const std::size_t old_length : {3u, 40u}) {
      SecretString from{std::string(clear)};
      SecretString to{std::string(old_length, 'o')};
      to = std::move(from);
      EXPECT_EQ(to.reveal(), clear);
      EXPECT_TRUE(from.empty());
      EXPECT_TRUE(storage_is_zero(from.reveal()));
    }
  }
}

TEST(SecretString, CopiesAndAssignmentsKeepTheText) {
  SecretString a{std::string("seed words")};
  SecretString b(a);
  EXPECT_EQ(b.reveal(), "seed words");
  b = SecretString{std::string(50, 'x')};
  EXPECT_EQ(b.reveal(), std::string(50, 'x'));
  b = a;
  EXPECT_EQ(b.reveal(), "seed words");
}

}  // namespace
}  // namespace halvek::util
