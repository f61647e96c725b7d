#include "platform/solana/pda.hpp"

#include <openssl/bn.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace halvek::solana {
namespace {

constexpr std::size_t kMaxSeeds = 16;
constexpr std::size_t kMaxSeedLength = 32;
constexpr std::string_view kMarker = "ProgramDerivedAddress";

// Field constants and scratch numbers for one thread; BN_CTX is not shareable.
class Field {
 public:
  Field() : ctx_(BN_CTX_new()) {
    p_ = BN_new();
    d_ = BN_new();
    one_ = BN_new();
    y_ = BN_new();
    y2_ = BN_new();
    u_ = BN_new();
    v_ = BN_new();
    w_ = BN_new();
    if (ctx_ == nullptr || p_ == nullptr || d_ == nullptr || one_ == nullptr || y_ == nullptr || y2_ == nullptr ||
        u_ == nullptr || v_ == nullptr || w_ == nullptr)
      std::abort();  // out of memory at start-up of a thread
    // p = 2^255 - 19, d = -121665 / 121666 mod p
    BN_set_word(one_, 1);
    BN_lshift(p_, one_, 255);
    BN_sub_word(p_, 19);
    BIGNUM* num = BN_new();
    BIGNUM* den = BN_new();
    BN_set_word(num, 121665);
    BN_sub(num, p_, num);
    BN_set_word(den, 121666);
    BN_mod_inverse(den, den, p_, ctx_);
    BN_mod_mul(d_, num, den, p_, ctx_);
    BN_free(num);
    BN_free(den);
  }
  ~Field() {
    for (BIGNUM* n : {p_, d_, one_, y_, y2_, u_, v_, w_}) BN_free(n);
    BN_CTX_free(ctx_);
  }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  bool on_curve(std::span<const std::uint8_t, 32> bytes) {
    std::array<std::uint8_t, 32> le;
    std::copy(bytes.begin(), bytes.end(), le.begin());
    le[31] &= 0x7f;  // the sign of x
    BN_lebin2bn(le.data(), static_cast<int>(le.size()), y_);
    // The curve is -x^2 + y^2 = 1 + d x^2 y^2, so x^2 = u / v with u = y^2 - 1, v = d y^2 + 1.
    // v is never 0 (-1/d is not a square), so x exists iff u*v is a square or zero.
    BN_mod_sqr(y2_, y_, p_, ctx_);
    BN_mod_sub(u_, y2_, one_, p_, ctx_);
    BN_mod_mul(v_, d_, y2_, p_, ctx_);
    BN_mod_add(v_, v_, one_, p_, ctx_);
    BN_mod_mul(w_, u_, v_, p_, ctx_);
    const int symbol = BN_kronecker(w_, p_, ctx_);
    return symbol == 0 || symbol == 1;
  }

 private:
  BN_CTX* ctx_;
  BIGNUM *p_, *d_, *one_, *y_, *y2_, *u_, *v_, *w_;
};

bool seeds_fit(Seeds seeds, std::size_t extra) {
  if (seeds.size() + extra > kMaxSeeds) return false;
  return std::all_of(seeds.begin(), seeds.end(), [](const auto& s) { return s.size() <= kMaxSeedLength; });
}

std::span<const std::uint8_t> marker() {
  return {reinterpret_cast<const std::uint8_t*>(kMarker.data()), kMarker.size()};
}

}  // namespace

bool is_on_curve(std::span<const std::uint8_t, 32> bytes) {
  thread_local Field field;
  return field.on_curve(bytes);
}

std::expected<Pubkey, Error> create_program_address(Seeds seeds, const Pubkey& program_id) {
  if (!seeds_fit(seeds, 0))
    return std::unexpected(make_error(ErrorKind::InvalidSeeds, "Length of the seed is too long for address generation"));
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
