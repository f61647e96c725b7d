#pragma once
// Unicode NFKD for reading phrases against an ASCII word list.
#include <span>
#include <string>
#include <string_view>

namespace halvek::crypto {

// Replaces every code point by its NFKD form where that form holds an ASCII character or white
// space; every other code point is kept. Only the decomposed ASCII letters and spaces can change
// which words a phrase has and whether they are in the list; whatever else NFKD would produce is
// non-ASCII and makes its word unknown either way. Invalid UTF-8 bytes are kept as they are.
std::string nfkd_for_word_list(std::string_view text);

namespace detail {
struct Decomposition {
  char32_t code_point;
  std::string_view nfkd;
};
// Sorted by code point.
std::span<const Decomposition> decompositions();
}  // namespace detail

}  // namespace halvek::crypto
