#pragma once
// Base58 with the Bitcoin alphabet, as Solana writes addresses, signatures and keypairs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::encoding {

// Leading zero bytes become leading '1's; empty input gives "".
std::string base58_encode(std::span<const std::uint8_t> bytes);

// Nothing when a character lies outside the alphabet (blanks included); "" gives no bytes.
std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text);

// Decodes into exactly `out.size()` bytes; false when the text is not base58 or decodes to
// another length. Lets fixed-size keys be read without a heap copy.
bool base58_decode_exact(std::string_view text, std::span<std::uint8_t> out);

}  // namespace halvek::encoding
