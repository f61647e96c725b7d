/*
 * Text helpers: UTF-8 White_Space trimming, ASCII lower-casing, random v4 UUIDs, the clock,
 * serialized warnings, length checks in code points, and a locale-free float parser. trim matches
 * spaces at the front byte by byte. At the back it reuses that matcher on the last one to three
 * bytes. parse_float_literal checks the grammar itself first, then lets from_chars compute the
 * value. Its own digit counts are used only to tell overflow from underflow.
 */
#include "platform/util/text.hpp"

#include <sodium.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace halvek::util {
namespace {

// Length of the White_Space code point that starts at `s`, or 0.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // ASCII space, plus tab through carriage return (0x09 to 0x0D).
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // U+0085, U+00A0
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    // b2 <= 0x8A also admits bytes below 0x80, so the return keeps only 0x80..0x8A. For example,
    // E2 80 41 passes the test but gives 0.
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return b2 >= 0x80 ? 3 : 0;                           // U+2000..200A, 2028, 2029, 202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the White_Space code point that ends `s`, or 0.
std::size_t space_at_back(std::string_view s) {
  // The shortest tail is tried first. For "a" followed by C2 A0, the one-byte tail A0 gives 0 and
  // the two-byte tail gives 2.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    // A multi-byte candidate must start on a lead byte.
    if (len > 1 && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
    if (space_at_front(tail) == len) return len;
  }
  return 0;
}

}  // namespace

// The front loop runs first, so an all-space text is already empty before the back loop starts.
std::string_view trim(std::string_view text) {
  while (auto n = space_at_front(text)) text.remove_prefix(n);
  while (auto n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

// Only A to Z change; other bytes, UTF-8 included, are copied as they are.
std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string new_uuid_v4() {
  // The static local runs sodium_init once, even with several threads; its result is not checked.
  static const int sodium_ready = sodium_init();
  (void)sodium_ready;
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, which gives the variant.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void warn(std::string_view text) {
  // The mutex keeps lines written by different threads from interleaving.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace halvek::util

namespace halvek::util {

std::optional<std::string> too_long(std::string_view field, std::string_view text, std::size_t max) {
  // Quick bound: a code point takes one to four bytes.
  if (text.size() <= max) return std::nullopt;
  // Counts each byte that is not a continuation byte (10xxxxxx), so the two bytes of "ü" count as
  // one character.
  std::size_t chars = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  if (chars <= max) return std::nullopt;
  return std::string(field) + " is too long (at most " + std::to_string(max) + " characters)";
}

std::optional<std::string> title_or_description_too_long(std::string_view title, std::string_view description) {
  // The title is checked first, so its refusal is the one returned when both are too long.
  if (auto e = too_long("Title", title, kMaxTitleChars)) return e;
  return too_long("Description", description, kMaxDescriptionChars);
}

}  // namespace halvek::util

namespace halvek::util {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// lower_word must already be lower case; only text is folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower_word[i]) return false;
  }
  return true;
}

}  // namespace

std::expected<double, std::string> parse_float_literal(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse float from empty string"));
  const auto invalid = [] { return std::unexpected(std::string("invalid float literal")); };

  bool negative = false;
  std::string_view s = text;
  // Only one sign is stripped, so "+-1" fails at the digit scan.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  // copysign is used because multiplying a NaN by -1 need not set its sign.
  if (equals_ignoring_case(s, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

  // Digits [ "." digits ] [ ("e" | "E") [sign] digits ], with at least one mantissa digit.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  std::size_t first_nonzero = std::string_view::npos;  // among the mantissa digits, counted from 0
  std::size_t integer_digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    // first_nonzero indexes the integer and fraction digits together. In "0.05" it is 2.
    if (s[i] != '0' && first_nonzero == std::string_view::npos) first_nonzero = mantissa_digits;
    ++mantissa_digits, ++integer_digits, ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (s[i] != '0' && first_nonzero == std::string_view::npos) first_nonzero = mantissa_digits;
      ++mantissa_digits, ++i;
    }
  }
  // "." and "e5" alone have no mantissa digit and are refused.
  if (mantissa_digits == 0) return invalid();
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
    if (i == s.size() || !is_digit(s[i])) return invalid();
    for (; i < s.size() && is_digit(s[i]); ++i)
      exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000);  // saturates far out of range
    if (exponent_negative) exponent = -exponent;
  }
  if (i != s.size()) return invalid();
  // An all-zero mantissa returns a signed zero at once; "-0e99999" gives -0.0 without calling
  // from_chars.
  if (first_nonzero == std::string_view::npos) return sign * 0.0;

  double value = 0;
  // s has no sign here, and from_chars with the general format takes both fixed and scientific
  // forms.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // The value is 0.d… × 10^magnitude; beyond the double range it is infinite, below it zero.
    const long long magnitude =
        static_cast<long long>(integer_digits) - static_cast<long long>(first_nonzero) + exponent;
    return sign * (magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0);
  }
  // Any other error, or input from_chars did not consume, is refused as invalid.
  if (ec != std::errc() || end != s.data() + s.size()) return invalid();
  return sign * value;
}

}  // namespace halvek::util
