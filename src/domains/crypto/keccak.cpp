/*
 * Computes Keccak-256 with nettle's SHA-3 state and permutation but its own absorb and pad steps.
 * Full 136-byte blocks are absorbed as they come, the rest goes into one zero-filled padded block,
 * and the digest is read from the first four lanes.
 */
#include "domains/crypto/keccak.hpp"

#include <nettle/sha3.h>

namespace halvek::crypto {
namespace {

constexpr std::size_t kRate = 136;  // 1600 bits less twice the 256-bit digest

void absorb_block(sha3_state& state, const std::uint8_t* block) {
  for (std::size_t lane = 0; lane < kRate / 8; ++lane) {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < 8; ++b) v |= static_cast<std::uint64_t>(block[lane * 8 + b]) << (8 * b);
    state.a[lane] ^= v;
  }
  sha3_permute(&state);
}

}  // namespace

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data) {
  sha3_state state{};
  while (data.size() >= kRate) {
    absorb_block(state, data.data());
    data = data.subspan(kRate);
  }
  std::uint8_t last[kRate] = {};
  std::copy(data.begin(), data.end(), last);
  // The rest is shorter than 136 bytes, so both pad bits fit. A 135-byte rest puts both in its
  // last byte, and input that is an exact multiple of 136 gets a whole block of padding.
  last[data.size()] ^= 0x01;
  last[kRate - 1] ^= 0x80;
  absorb_block(state, last);

  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i)
    digest[i] = static_cast<std::uint8_t>(state.a[i / 8] >> (8 * (i % 8)));
  return digest;
}

}  // namespace halvek::crypto
