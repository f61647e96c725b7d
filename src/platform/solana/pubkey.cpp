/*
 * Parses and prints the base58 forms of addresses, block hashes and signatures, and hashes byte
 * spans with SHA-256. All three parsers share one template that bounds the text length, decodes,
 * then checks the decoded size, each passing its own error texts.
 */
#include "platform/solana/pubkey.hpp"

#include <sodium.h>

#include <algorithm>

#include "platform/encoding/base58.hpp"
#include "platform/util/try.hpp"

namespace halvek::solana {
namespace {

// Too long a text fails WrongSize before decoding. Undecodable text fails InvalidBase58. A decoded
// size other than N fails WrongSize again.
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, Error> parse_fixed(std::string_view text, const char* wrong_size,
                                                              const char* invalid) {
  // Before decoding, which is quadratic in the length: a longer text cannot be N bytes.
  if (text.size() > encoding::base58_max_length(N))
    return std::unexpected(make_error(ErrorKind::WrongSize, wrong_size));
  auto bytes = encoding::base58_decode(text);
  if (!bytes) return std::unexpected(make_error(ErrorKind::InvalidBase58, invalid));
  if (bytes->size() != N) return std::unexpected(make_error(ErrorKind::WrongSize, wrong_size));
  std::array<std::uint8_t, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace

// Any length but 32 gives nothing, with no error kind.
std::optional<Pubkey> Pubkey::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  Bytes b;
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return Pubkey(b);
}

std::expected<Pubkey, Error> Pubkey::parse(std::string_view text) {
  HALVEK_TRY(bytes, parse_fixed<kSize>(text, "String is the wrong size", "Invalid Base58 string"));
  return Pubkey(bytes);
}

std::string Pubkey::to_base58() const { return encoding::base58_encode(bytes_); }

std::expected<Hash, Error> Hash::parse(std::string_view text) {
  HALVEK_TRY(bytes,
             parse_fixed<kSize>(text, "string decoded to wrong size for hash", "failed to decode string to hash"));
  return Hash(bytes);
}

std::string Hash::to_base58() const { return encoding::base58_encode(bytes_); }

std::expected<Signature, Error> Signature::parse(std::string_view text) {
  auto bytes =
      parse_fixed<kSize>(text, "string decoded to wrong size for signature", "failed to decode string to signature");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return Signature(*bytes);
}

std::string Signature::to_base58() const { return encoding::base58_encode(bytes_); }

// Parts are fed in list order, so sha256({a, b}) equals SHA-256 of a followed by b; an empty list
// hashes empty input.
Hash sha256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (const auto& part : parts) crypto_hash_sha256_update(&state, part.data(), part.size());
  Hash::Bytes out;
  crypto_hash_sha256_final(&state, out.data());
  return Hash(out);
}

}  // namespace halvek::solana
