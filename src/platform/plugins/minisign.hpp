#pragma once
// Minisign signature verification (Ed25519; the legacy form signs the bytes, the prehashed form
// their BLAKE2b-512 digest). A signature passes only when its key id is the key's, the file
// signature verifies and the global signature over the trusted comment verifies too.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace halvek::plugins {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// A public key file's text (comment line and key line) or the key line alone.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
// The four-line text of a .minisig file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// The same texts wrapped once more in Base64, as the updater's settings and manifests carry them.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64);
std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64);

std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);

}  // namespace halvek::plugins
