/*
 * Wraps libsodium's base64 routines with the original, padded alphabet.
 */
#include "platform/encoding/base64.hpp"

#include <sodium.h>

namespace halvek::encoding {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  // The reported length counts a terminating NUL: three bytes give 4 + 1 = 5.
  std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Room for 3 bytes per 4 characters plus 3 spare: "Zm9v" gets 6 and decodes to 3.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding must reach the text's end as well as succeed, so anything the decoder stops before
  // fails the whole text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace halvek::encoding
