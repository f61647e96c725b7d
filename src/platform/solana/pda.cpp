#include "platform/solana/pda.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace halvek::solana {
namespace {

constexpr std::size_t kMaxSeeds = 16;
constexpr std::size_t kMaxSeedLength = 32;
constexpr std::string_view kMarker = "ProgramDerivedAddress";

// Arithmetic mod p = 2^255 - 19 in five 51-bit limbs, only as far as the curve test needs it.
// (OpenSSL's BIGNUM and libsodium's point decoding take three to five times longer, and an
// address derivation may test up to 255 candidates.)
using u128 = unsigned __int128;
constexpr std::uint64_t kMask51 = (std::uint64_t{1} << 51) - 1;

struct Fe {
  std::uint64_t v[5];
};

// d = -121665 / 121666 mod p
constexpr Fe kD = {{0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
constexpr Fe kOne = {{1, 0, 0, 0, 0}};

Fe fe_from_bytes(std::span<const std::uint8_t, 32> s) {
  auto load64 = [&](std::size_t i) {
    std::uint64_t r = 0;
    for (std::size_t k = 0; k < 8; ++k) r |= std::uint64_t{s[i + k]} << (8 * k);
    return r;
  };
  // Bit 255 (the sign of x) is left out; y may be up to 2^255 - 1, reduced by the arithmetic.
  return {{load64(0) & kMask51, (load64(6) >> 3) & kMask51, (load64(12) >> 6) & kMask51, (load64(19) >> 1) & kMask51,
           (load64(24) >> 12) & kMask51}};
}

Fe fe_mul(const Fe& f, const Fe& g) {
  const std::uint64_t g1 = g.v[1] * 19, g2 = g.v[2] * 19, g3 = g.v[3] * 19, g4 = g.v[4] * 19;
  u128 h0 = u128(f.v[0]) * g.v[0] + u128(f.v[1]) * g4 + u128(f.v[2]) * g3 + u128(f.v[3]) * g2 + u128(f.v[4]) * g1;
  u128 h1 = u128(f.v[0]) * g.v[1] + u128(f.v[1]) * g.v[0] + u128(f.v[2]) * g4 + u128(f.v[3]) * g3 + u128(f.v[4]) * g2;
  u128 h2 =
      u128(f.v[0]) * g.v[2] + u128(f.v[1]) * g.v[1] + u128(f.v[2]) * g.v[0] + u128(f.v[3]) * g4 + u128(f.v[4]) * g3;
  u128 h3 =
      u128(f.v[0]) * g.v[3] + u128(f.v[1]) * g.v[2] + u128(f.v[2]) * g.v[1] + u128(f.v[3]) * g.v[0] + u128(f.v[4]) * g4;
  u128 h4 = u128(f.v[0]) * g.v[4] + u128(f.v[1]) * g.v[3] + u128(f.v[2]) * g.v[2] + u128(f.v[3]) * g.v[1] +
            u128(f.v[4]) * g.v[0];
  Fe r;
  h1 += h0 >> 51;
  r.v[0] = static_cast<std::uint64_t>(h0) & kMask51;
  h2 += h1 >> 51;
  r.v[1] = static_cast<std::uint64_t>(h1) & kMask51;
  h3 += h2 >> 51;
  r.v[2] = static_cast<std::uint64_t>(h2) & kMask51;
  h4 += h3 >> 51;
  r.v[3] = static_cast<std::uint64_t>(h3) & kMask51;
  r.v[4] = static_cast<std::uint64_t>(h4) & kMask51;
  r.v[0] += static_cast<std::uint64_t>(h4 >> 51) * 19;
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= kMask51;
  return r;
}

Fe fe_sq(const Fe& f) { return fe_mul(f, f); }

Fe fe_sq_n(Fe f, int n) {
  for (int i = 0; i < n; ++i) f = fe_sq(f);
  return f;
}

Fe fe_add(const Fe& a, const Fe& b) {
  return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3], a.v[4] + b.v[4]}};
}

// a - b + 2p, so that no limb goes negative (b comes from fe_mul, its limbs below 2^52).
Fe fe_sub(const Fe& a, const Fe& b) {
  constexpr std::uint64_t two_p0 = 0xfffffffffffda, two_pi = 0xffffffffffffe;
  return {{a.v[0] + two_p0 - b.v[0], a.v[1] + two_pi - b.v[1], a.v[2] + two_pi - b.v[2], a.v[3] + two_pi - b.v[3],
           a.v[4] + two_pi - b.v[4]}};
}

// The unique representative below p.
Fe fe_canonical(Fe f) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      f.v[i + 1] += f.v[i] >> 51;
      f.v[i] &= kMask51;
    }
    f.v[0] += (f.v[4] >> 51) * 19;
    f.v[4] &= kMask51;
  }
  // Now f < 2^255; subtract p once if f >= p, i.e. if f + 19 reaches 2^255.
  std::uint64_t q = (f.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (f.v[i] + q) >> 51;
  f.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    f.v[i + 1] += f.v[i] >> 51;
    f.v[i] &= kMask51;
  }
  f.v[4] &= kMask51;
  return f;
}

// z^((p-1)/2) = z^(2^254 - 10): 1 for a non-zero square, p - 1 for a non-square, 0 for 0.
// The chain is the usual one for z^(2^252 - 3), then squared twice and times z^2.
Fe fe_legendre(const Fe& z) {
  const Fe z2 = fe_sq(z);
  const Fe z9 = fe_mul(fe_sq_n(z2, 2), z);
  const Fe z11 = fe_mul(z9, z2);
  const Fe z_5 = fe_mul(fe_sq(z11), z9);                // z^(2^5 - 1)
  const Fe z_10 = fe_mul(fe_sq_n(z_5, 5), z_5);         // z^(2^10 - 1)
  const Fe z_20 = fe_mul(fe_sq_n(z_10, 10), z_10);      // z^(2^20 - 1)
  const Fe z_40 = fe_mul(fe_sq_n(z_20, 20), z_20);      // z^(2^40 - 1)
  const Fe z_50 = fe_mul(fe_sq_n(z_40, 10), z_10);      // z^(2^50 - 1)
  const Fe z_100 = fe_mul(fe_sq_n(z_50, 50), z_50);     // z^(2^100 - 1)
  const Fe z_200 = fe_mul(fe_sq_n(z_100, 100), z_100);  // z^(2^200 - 1)
  const Fe z_250 = fe_mul(fe_sq_n(z_200, 50), z_50);    // z^(2^250 - 1)
  const Fe z_252_3 = fe_mul(fe_sq_n(z_250, 2), z);      // z^(2^252 - 3)
  return fe_mul(fe_sq_n(z_252_3, 2), z2);
}

bool fe_is(const Fe& f, std::uint64_t small) {
  const Fe c = fe_canonical(f);
  return c.v[0] == small && c.v[1] == 0 && c.v[2] == 0 && c.v[3] == 0 && c.v[4] == 0;
}

bool seeds_fit(Seeds seeds, std::size_t extra) {
  if (seeds.size() + extra > kMaxSeeds) return false;
  return std::all_of(seeds.begin(), seeds.end(), [](const auto& s) { return s.size() <= kMaxSeedLength; });
}

std::span<const std::uint8_t> marker() {
  return {reinterpret_cast<const std::uint8_t*>(kMarker.data()), kMarker.size()};
}

}  // namespace

bool is_on_curve(std::span<const std::uint8_t, 32> bytes) {
  // The curve is -x^2 + y^2 = 1 + d x^2 y^2, so x^2 = u / v with u = y^2 - 1, v = d y^2 + 1.
  // v is never 0 (-1/d is not a square), so x exists iff u*v is a square or zero.
  const Fe y = fe_from_bytes(bytes);
  const Fe y2 = fe_sq(y);
  const Fe u = fe_sub(y2, kOne);
  const Fe v = fe_add(fe_mul(kD, y2), kOne);
  const Fe symbol = fe_legendre(fe_mul(u, v));
  return fe_is(symbol, 0) || fe_is(symbol, 1);
}

std::expected<Pubkey, Error> create_program_address(Seeds seeds, const Pubkey& program_id) {
  if (!seeds_fit(seeds, 0))
    return std::unexpected(
        make_error(ErrorKind::InvalidSeeds, "Length of the seed is too long for address generation"));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (const auto& seed : seeds) crypto_hash_sha256_update(&state, seed.data(), seed.size());
  crypto_hash_sha256_update(&state, program_id.bytes().data(), Pubkey::kSize);
  crypto_hash_sha256_update(&state, marker().data(), marker().size());
  Pubkey::Bytes hash;
  crypto_hash_sha256_final(&state, hash.data());
  if (is_on_curve(hash))
    return std::unexpected(make_error(ErrorKind::InvalidSeeds, "Provided seeds do not result in a valid address"));
  return Pubkey(hash);
}

std::optional<ProgramAddress> find_program_address(Seeds seeds, const Pubkey& program_id) {
  if (!seeds_fit(seeds, 1)) return std::nullopt;
  // The seeds are the same for every bump: hash them once and copy the state per candidate.
  crypto_hash_sha256_state prefix;
  crypto_hash_sha256_init(&prefix);
  for (const auto& seed : seeds) crypto_hash_sha256_update(&prefix, seed.data(), seed.size());
  for (int bump = 255; bump >= 1; --bump) {
    crypto_hash_sha256_state state = prefix;
    const auto bump_byte = static_cast<std::uint8_t>(bump);
    crypto_hash_sha256_update(&state, &bump_byte, 1);
    crypto_hash_sha256_update(&state, program_id.bytes().data(), Pubkey::kSize);
    crypto_hash_sha256_update(&state, marker().data(), marker().size());
    Pubkey::Bytes hash;
    crypto_hash_sha256_final(&state, hash.data());
    if (!is_on_curve(hash)) return ProgramAddress{Pubkey(hash), bump_byte};
  }
  return std::nullopt;
}

}  // namespace halvek::solana
