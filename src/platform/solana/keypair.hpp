#pragma once
// Ed25519 keypairs in Solana's 64-byte form: the 32-byte secret seed, then the public key.
// The bytes wipe themselves; no operation puts them into an error text.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "platform/solana/pubkey.hpp"
#include "platform/util/secret.hpp"

namespace halvek::solana {

class Keypair {
 public:
  static constexpr std::size_t kSize = 64;

  // A fresh key from the system's secure random source.
  static Keypair generate();
  static Keypair from_seed(std::span<const std::uint8_t, 32> seed);
  // Exactly 64 bytes whose second half is the public key of the first; otherwise InvalidKeypair.
  static std::expected<Keypair, Error> from_bytes(std::span<const std::uint8_t> bytes);
  // The base58 text of the 64 bytes, exactly as given (callers trim).
  static std::expected<Keypair, Error> from_base58(std::string_view text);

  const Pubkey& pubkey() const { return pubkey_; }
  Signature sign(std::span<const std::uint8_t> message) const;
  util::SecretBytes to_bytes() const { return secret_; }
  util::SecretString to_base58() const;

 private:
  Keypair(util::SecretBytes secret, const Pubkey& pubkey) : secret_(std::move(secret)), pubkey_(pubkey) {}
  util::SecretBytes secret_;
  Pubkey pubkey_;
};

bool verify(const Pubkey& key, std::span<const std::uint8_t> message, const Signature& signature);

}  // namespace halvek::solana
