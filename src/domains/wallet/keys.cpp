#include "domains/wallet/keys.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/encoding/base58.hpp"
#include "platform/solana/pubkey.hpp"
#include "platform/util/text.hpp"

namespace halvek::wallet {
namespace {

constexpr std::string_view kBase58Alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// An optional "+", then digits only, fitting in 32 bits.
std::optional<std::uint32_t> read_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A character as the decoder quotes it: printable ASCII as is, the usual escapes otherwise.
std::string quoted_char(char c) {
  switch (c) {
    case '\t':
      return "'\\t'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    case '\0':
      return "'\\0'";
    default:
      break;
  }
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "'\\u{%x}'", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return buf;
  }
  return std::string("'") + c + "'";
}

// The decoder's message for the first byte outside the alphabet. Only that one byte is named,
// and it cannot be part of a valid secret.
std::optional<std::string> base58_failure(std::string_view text) {
  static const auto in_alphabet = [] {
    std::array<bool, 128> table{};
    for (char c : kBase58Alphabet) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b > 127) return "provided string contained non-ascii character starting at byte " + std::to_string(i);
    if (!in_alphabet[b])
      return "provided string contained invalid character " + quoted_char(text[i]) + " at byte " + std::to_string(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> extract_index(std::string_view path) {
  if (path.starts_with("m/44'/60'/")) return read_index(path.substr(path.rfind('/') + 1));
  // Pieces between apostrophes: "m/44", "/501", "/{index}", "/0", "".
  std::size_t start = 0;
  for (int piece = 0; piece < 2; ++piece) {
    const auto quote = path.find('\'', start);
    if (quote == std::string_view::npos) return std::nullopt;
    start = quote + 1;
  }
  const auto end = path.find('\'', start);
  auto third = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  while (!third.empty() && (third.front() == '/' || third.front() == '\'')) third.remove_prefix(1);
  while (!third.empty() && (third.back() == '/' || third.back() == '\'')) third.remove_suffix(1);
  return read_index(third);
}

std::expected<solana::Keypair, WalletError> keypair_from_base58_secret(const util::SecretString& text) {
  const auto trimmed = util::trim(text.reveal());
  if (trimmed.empty()) return std::unexpected(WalletError::internal("secret must not be empty"));
  // Decoding is quadratic in the length, so a text too long for 64 bytes is refused first,
  // after the same character check the decoder would make.
  if (trimmed.size() > encoding::base58_max_length(64)) {
    if (auto failure = base58_failure(trimmed))
      return std::unexpected(WalletError::internal("base58 decode failed: " + *failure));
    return std::unexpected(
        WalletError::internal("invalid secret length: expected 32 or 64 bytes after base58, got more than 64"));
  }
  auto decoded = encoding::base58_decode(trimmed);
  if (!decoded)
    return std::unexpected(WalletError::internal("base58 decode failed: " +
                                                 base58_failure(trimmed).value_or("provided string is not base58")));
  util::SecretBytes bytes(*decoded);
  util::secure_wipe(decoded->data(), decoded->size());
  if (bytes.size() != 32 && bytes.size() != 64)
    return std::unexpected(WalletError::internal("invalid secret length: expected 32 or 64 bytes after base58, got " +
                                                 std::to_string(bytes.size())));

  // A 64-byte secret keeps only its seed: a stored public half that does not belong to it
  // would give a wrong address and wrong signatures.
  const auto seeded = solana::Keypair::from_seed(bytes.span().first<32>());
  auto keypair = solana::Keypair::from_bytes(seeded.to_bytes().span());
  if (!keypair)
    return std::unexpected(WalletError::internal("invalid solana keypair bytes: " + keypair.error().text()));
  return std::move(*keypair);
}

std::expected<std::string, WalletError> parse_watch_only_address(std::string_view text) {
  const auto trimmed = util::trim(text);
  if (trimmed.empty()) return std::unexpected(WalletError::internal("public_key must not be empty"));
  auto key = solana::Pubkey::parse(trimmed);
  if (!key) return std::unexpected(WalletError::internal("invalid public key: " + key.error().text()));
  return key->to_base58();
}

}  // namespace halvek::wallet
