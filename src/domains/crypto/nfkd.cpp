/*
 * Maps text to the NFKD forms the word list can match, one code point at a time. Each step decodes
 * the UTF-8 sequence at the front and looks its code point up in the sorted decomposition table by
 * binary search. It then appends either the table's replacement or the original bytes. A byte that
 * does not start a valid sequence is copied alone, so decoding picks up again at the very next
 * byte.
 */
#include "domains/crypto/nfkd.hpp"

#include <algorithm>
#include <cstdint>

namespace halvek::crypto {
namespace {

// Length and value of the UTF-8 sequence at the front of `s`; length 0 for an invalid one.
std::pair<std::size_t, char32_t> decode_front(std::string_view s) {
  // s must be non-empty; the caller's loop only calls while text remains.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {1, b0};
  std::size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else
    return {0, 0};
  // A lead byte promising more bytes than remain counts as invalid, so a truncated tail is copied
  // byte by byte.
  if (s.size() < len) return {0, 0};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Each continuation byte must have the form 10xxxxxx and contributes its low six bits. For
    // example, 0xC2 0x80 gives (0x02 << 6) | 0x00 = 0x80.
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {len, cp};
}

}  // namespace

std::string nfkd_for_word_list(std::string_view text) {
  const auto table = detail::decompositions();
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto [len, cp] = decode_front(text);
    // An invalid sequence copies only its first byte and retries at the next one, so a valid
    // sequence after it is still decoded.
    if (len == 0) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    // This is a binary search on code_point and is only correct if decompositions() is sorted, as
    // the test checks. The equality test below rejects the nearest larger entry.
    auto it = std::lower_bound(table.begin(), table.end(), cp,
                               [](const detail::Decomposition& d, char32_t c) { return d.code_point < c; });
    if (it != table.end() && it->code_point == cp)
      out += it->nfkd;
    else
      out.append(text.substr(0, len));
    text.remove_prefix(len);
  }
  return out;
}

}  // namespace halvek::crypto
