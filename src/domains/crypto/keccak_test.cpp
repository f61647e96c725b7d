/*
 * Checks keccak256 against fixed digests at the lengths where padding changes: empty, 3, 135, 136
 * and 200 bytes. Results are compared through to_hex0x.
 */
#include "domains/crypto/keccak.hpp"

#include <gtest/gtest.h>

#include <string>

#include "domains/crypto/derivation.hpp"

namespace halvek::crypto {
namespace {

TEST(Keccak256, KnownDigestsAcrossBlockBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // 136 bytes needs a second block holding only padding; 200 bytes needs one full block and one
  // partial block.
  const Case cases[] = {
      {"", "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      // one byte short of the rate, exactly the rate, and more than one block
      {std::string(135, 'a'), "0x34367dc248bbd832f4e3e69dfaac2f92638bd0bbd18f2912ba4ef454919cf446"},
      {std::string(136, 'a'), "0xa6c4d403279fe3e0af03729caada8374b5ca54d8065329a3ebcaeb4b60aa386e"},
      {std::string(200, 'a'), "0x96ea54061def936c4be90b518992fdc6f12f535068a256229aca54267b4d084d"},
  };
  for (const auto& c : cases) {
    // The strings' bytes are hashed as they are, with no terminator.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size());
    EXPECT_EQ(to_hex0x(keccak256(bytes)), c.digest) << "length " << c.input.size();
  }
}

}  // namespace
}  // namespace halvek::crypto
