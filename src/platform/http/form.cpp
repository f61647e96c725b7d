/*
 * Encodes one text, or ordered key-value pairs joined by "&", in form encoding; the pair overload
 * reuses the text overload for each key and each value.
 */
#include "platform/http/form.hpp"

namespace halvek::http {

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, byte 0xC3 splits into kHex[12] and kHex[3] for "%C3", and the shift can never give
    // a negative index.
    const auto c = static_cast<unsigned char>(ch);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string form_urlencode(const Query& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // An empty Query gives an empty string.
    if (!out.empty()) out += '&';
    out += form_urlencode(key);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

}  // namespace halvek::http
