#pragma once
// Addresses, block hashes and signatures: fixed-size byte strings written as base58.
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/solana/error.hpp"

namespace halvek::solana {

class Pubkey {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::array<std::uint8_t, kSize>;

  constexpr Pubkey() = default;  // all zeros: the System program
  constexpr explicit Pubkey(const Bytes& bytes) : bytes_(bytes) {}
  static std::optional<Pubkey> from_bytes(std::span<const std::uint8_t> bytes);
  // Texts "String is the wrong size" (more than 44 characters, or not 32 bytes) and
  // "Invalid Base58 string"; nothing is trimmed.
  static std::expected<Pubkey, Error> parse(std::string_view text);

  std::string to_base58() const;
  const Bytes& bytes() const { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }

  friend auto operator<=>(const Pubkey&, const Pubkey&) = default;

 private:
  Bytes bytes_{};
};

class Hash {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::array<std::uint8_t, kSize>;

  constexpr Hash() = default;
  constexpr explicit Hash(const Bytes& bytes) : bytes_(bytes) {}
  static std::expected<Hash, Error> parse(std::string_view text);

  std::string to_base58() const;
  const Bytes& bytes() const { return bytes_; }
  friend auto operator<=>(const Hash&, const Hash&) = default;

 private:
  Bytes bytes_{};
};

class Signature {
 public:
  static constexpr std::size_t kSize = 64;
  using Bytes = std::array<std::uint8_t, kSize>;

  constexpr Signature() = default;  // all zeros: not yet signed
  constexpr explicit Signature(const Bytes& bytes) : bytes_(bytes) {}
  static std::expected<Signature, Error> parse(std::string_view text);

  std::string to_base58() const;
  const Bytes& bytes() const { return bytes_; }
  bool is_default() const { return bytes_ == Bytes{}; }
  friend auto operator<=>(const Signature&, const Signature&) = default;

 private:
  Bytes bytes_{};
};

// SHA-256 of the concatenated parts.
Hash sha256(std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace halvek::solana

template <>
struct std::hash<halvek::solana::Pubkey> {
  std::size_t operator()(const halvek::solana::Pubkey& key) const noexcept {
    std::size_t h;
    std::memcpy(&h, key.bytes().data(), sizeof h);  // the bytes are uniformly distributed already
    return h;
  }
};
