#include "platform/solana/keypair.hpp"

#include <sodium.h>

#include <cstdlib>

#include "platform/encoding/base58.hpp"

namespace halvek::solana {
namespace {

// libsodium must be initialised before its random source is used; sodium_init is idempotent
// and thread-safe.
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace

Keypair Keypair::from_seed(std::span<const std::uint8_t, 32> seed) {
  ensure_sodium();
  util::SecretBytes secret(kSize);
  Pubkey::Bytes pub;
  crypto_sign_seed_keypair(pub.data(), secret.data(), seed.data());
  return Keypair(std::move(secret), Pubkey(pub));
}

Keypair Keypair::generate() {
  ensure_sodium();
  util::SecretBytes seed(32);
  randombytes_buf(seed.data(), seed.size());
  return from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
}

std::expected<Keypair, Error> Keypair::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSize) return std::unexpected(make_error(ErrorKind::InvalidKeypair, "keypair must be 64 bytes"));
  // Signing with a stored public half that does not belong to the seed would both give invalid
  // signatures and leak the secret key, so the half is derived and compared.
  Keypair derived = from_seed(bytes.first<32>());
  if (sodium_memcmp(derived.pubkey_.bytes().data(), bytes.data() + 32, 32) != 0)
    return std::unexpected(
        make_error(ErrorKind::InvalidKeypair, "keypair's public half does not belong to its secret half"));
  return derived;
}

std::expected<Keypair, Error> Keypair::from_base58(std::string_view text) {
  // Before decoding, which is quadratic in the length: a longer text cannot be 64 bytes.
  if (text.size() > encoding::base58_max_length(kSize))
    return std::unexpected(make_error(ErrorKind::InvalidKeypair, encoding::is_base58(text)
                                                                     ? "keypair must be 64 bytes"
                                                                     : "keypair is not valid base58"));
  auto decoded = encoding::base58_decode(text);
  if (!decoded) return std::unexpected(make_error(ErrorKind::InvalidKeypair, "keypair is not valid base58"));
  util::SecretBytes bytes(*decoded);
  util::secure_wipe(decoded->data(), decoded->size());
  return from_bytes(bytes.span());
}

Signature Keypair::sign(std::span<const std::uint8_t> message) const {
  Signature::Bytes sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_.data());
  return Signature(sig);
}

util::SecretString Keypair::to_base58() const { return util::SecretString(encoding::base58_encode(secret_.span())); }

bool verify(const Pubkey& key, std::span<const std::uint8_t> message, const Signature& signature) {
  return crypto_sign_verify_detached(signature.bytes().data(), message.data(), message.size(), key.bytes().data()) == 0;
}

}  // namespace halvek::solana
