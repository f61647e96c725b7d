#pragma once
// Base58 with the Bitcoin alphabet, as Solana writes addresses, signatures and keypairs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::encoding {

// Leading zero bytes become leading '1's; empty input gives "".
std::string base58_encode(std::span<const std::uint8_t> bytes);

// The longest text that `bytes` bytes encode to (44 for 32, 88 for 64). Any longer base58 text
// decodes to more bytes, so a reader of a fixed size can refuse it without decoding.
std::size_t base58_max_length(std::size_t bytes);

// Every character lies in the alphabet; linear, for telling a bad text from a long one.
bool is_base58(std::string_view text);

// Nothing when a character lies outside the alphabet (blanks included); "" gives no bytes.
// Takes time quadratic in the length: callers bound the text first (base58_max_length).
std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text);

// Decodes into exactly `out.size()` bytes; false when the text is not base58 or decodes to
// another length (a text too long for that size is refused before decoding). Lets fixed-size
// keys be read without a heap copy.
bool base58_decode_exact(std::string_view text, std::span<std::uint8_t> out);

}  // namespace halvek::encoding
