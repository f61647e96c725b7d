#pragma once
// The hash of the asset table's two-level perfect hash. Shared by the build-time packer and
// the lookup, so both must agree bit for bit.
#include <cstdint>
#include <string_view>

namespace halvek::assets {

constexpr std::uint32_t key_hash(std::string_view key, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ (seed * 0x9e3779b9u);
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

}  // namespace halvek::assets
