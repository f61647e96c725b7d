#pragma once
// Standard base64 (RFC 4648 alphabet, with padding), as Solana RPC carries transactions and
// account data.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::encoding {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict: padding required, no blanks or line breaks, no URL-safe characters.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace halvek::encoding
