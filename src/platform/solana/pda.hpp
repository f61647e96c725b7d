#pragma once
// Program-derived addresses: SHA-256 of seeds, bump, program id and "ProgramDerivedAddress",
// kept only when the hash is not an ed25519 point (so no private key can exist for it).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "platform/solana/pubkey.hpp"

namespace halvek::solana {

// Plain Edwards decompression: bit 255 is ignored and y is taken mod 2^255-19; true when some
// x satisfies the curve equation. Unlike a prime-order-subgroup check, small-order and mixed
// points count as on the curve, as the runtime counts them.
bool is_on_curve(std::span<const std::uint8_t, 32> bytes);

using Seeds = std::span<const std::span<const std::uint8_t>>;

// At most 16 seeds of at most 32 bytes each; fails with InvalidSeeds when too long or when the
// result lies on the curve.
std::expected<Pubkey, Error> create_program_address(Seeds seeds, const Pubkey& program_id);

struct ProgramAddress {
  Pubkey address;
  std::uint8_t bump;
};

// Tries bumps 255 down to 1 (0 is never tried, as the runtime's own search does not).
// Nothing when the seeds are too long or every candidate lies on the curve.
std::optional<ProgramAddress> find_program_address(Seeds seeds, const Pubkey& program_id);

}  // namespace halvek::solana
