#pragma once
// The wire's compact-u16 length prefix: 7 bits per byte, low bits first, high bit = more.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halvek::solana::detail {

inline void write_shortvec(std::vector<std::uint8_t>& out, std::uint16_t value) {
  unsigned v = value;
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Canonical encodings only (at most 3 bytes, no trailing zero byte, value ≤ 0xffff).
inline std::optional<std::uint16_t> read_shortvec(std::span<const std::uint8_t>& in) {
  unsigned value = 0;
  for (int i = 0; i < 3; ++i) {
    if (in.empty()) return std::nullopt;
    const std::uint8_t byte = in.front();
    in = in.subspan(1);
    if (i > 0 && byte == 0) return std::nullopt;
    value |= static_cast<unsigned>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      if (value > 0xffff) return std::nullopt;
      return static_cast<std::uint16_t>(value);
    }
    if (i == 2) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace halvek::solana::detail
