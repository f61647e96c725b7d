/*
 * Parses minisign public keys and signatures, and checks a signature over data with libsodium's
 * Ed25519. Each text is split into lines and its Base64 lines are decoded, then cut at fixed
 * offsets into a two-byte algorithm tag, an eight-byte key id and the key or signature. The
 * decode_ variants first unwrap a whole file given as a single Base64 string. minisign_verify
 * checks that the key ids match, then the signature over the data (or over its BLAKE2b hash when
 * prehashed), then the global signature over the signature followed by the trusted comment.
 */
#include "platform/plugins/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/encoding/base64.hpp"

namespace halvek::plugins {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on newlines and strips one carriage return per line, so files with CRLF line ends parse
// too. Trailing empty lines are dropped: "a\r\nb\n\n" gives ["a", "b"].
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Strict Base64, except that missing padding is restored.
std::optional<std::vector<std::uint8_t>> decode64(std::string_view text) {
  // Pads to a multiple of four characters. A 74-byte signature written as 99 unpadded characters
  // becomes 100 with one `=`.
  std::string padded(text);
  while (padded.size() % 4 != 0) padded += '=';
  return encoding::base64_decode(padded);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  // For a key, the untrusted comment line is optional: the key line may stand alone or follow that
  // comment.
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected(std::string("malformed public key"));
  auto bytes = decode64(lines[0]);
  // 42 bytes is the 2-byte tag, an 8-byte key id and a 32-byte key, which matches the copy offsets
  // below.
  if (!bytes || bytes->size() != 42) return std::unexpected(std::string("malformed public key"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(std::string("unsupported public key algorithm"));
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("malformed signature"));
  auto sig = decode64(lines[1]);
  auto global = decode64(lines[3]);
  // 74 bytes is the 2-byte tag, an 8-byte key id and a 64-byte signature; the global signature is
  // 64 bytes on its own.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::unexpected(std::string("malformed signature"));
  MinisignSignature out;
  // `Ed` marks a signature over the raw data; `ED` marks one over the data's hash.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
    out.prehashed = false;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
    out.prehashed = true;
  else
    return std::unexpected(std::string("unsupported signature algorithm"));
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  // The comment is kept without its prefix, since those are the bytes the global signature covers.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64) {
  auto text = decode64(base64);
  if (!text) return std::unexpected(std::string("malformed public key"));
  return parse_minisign_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64) {
  auto text = decode64(base64);
  if (!text) return std::unexpected(std::string("malformed signature"));
  return parse_minisign_signature(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
  // sodium_init may be called more than once; only a negative result means the library is not
  // usable.
  if (sodium_init() < 0) return std::unexpected(std::string("signature check unavailable"));
  // The key ids are compared first, so a signature made with another key gets its own message.
  if (signature.key_id != key.key_id)
    return std::unexpected(std::string("the signature was made with another key (key id mismatch)"));

  // When prehashed, the whole crypto_generichash_BYTES_MAX digest, 64 bytes, is the message that
  // was signed.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const std::uint8_t* message = data.data();
  std::size_t message_size = data.size();
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.key.data()) != 0)
    return std::unexpected(std::string("the signature does not match the file"));

  // The global signature covers the 64 signature bytes followed by the trusted comment, so
  // changing the comment makes this check fail.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(std::string("the trusted comment's signature does not verify"));
  return {};
}

}  // namespace halvek::plugins
