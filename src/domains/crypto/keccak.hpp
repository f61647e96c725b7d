#pragma once
// Keccak-256 as Ethereum uses it: Keccak's own pad byte 0x01, not the 0x06 of SHA3-256.
#include <array>
#include <cstdint>
#include <span>

namespace halvek::crypto {

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data);

}  // namespace halvek::crypto
