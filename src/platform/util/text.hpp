#pragma once
// Small text and system helpers shared by many commands.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvek::util {

// Removes leading and trailing Unicode White_Space (UTF-8), as "trimmed" means throughout.
std::string_view trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);

// A decimal floating-point literal without locale: an optional sign, then digits with an
// optional fraction and exponent, or "inf", "infinity", "nan" in any case. Out-of-range values
// become infinity or zero. Fails with "invalid float literal", or "cannot parse float from
// empty string".
std::expected<double, std::string> parse_float_literal(std::string_view text);

// The longest title of a box or a wallet, the longest description of either and the longest
// mint symbol, in characters.
inline constexpr std::size_t kMaxTitleChars = 200;
inline constexpr std::size_t kMaxDescriptionChars = 2000;
inline constexpr std::size_t kMaxSymbolChars = 32;
// "<field> is too long (at most <max> characters)" when `text` holds more than `max` characters
// (UTF-8 code points); none otherwise.
std::optional<std::string> too_long(std::string_view field, std::string_view text, std::size_t max);
// The refusal for the first of a title and a description that is too long; none when both fit.
std::optional<std::string> title_or_description_too_long(std::string_view title, std::string_view description);

// A random version-4 UUID in hyphenated lower-case form, from the system's secure random source.
std::string new_uuid_v4();
// Seconds since the Unix epoch.
std::int64_t unix_now();
// The id source and the clock a db file is handed (the two above, unless a caller chooses).
using IdSource = std::string (*)();
using UnixClock = std::int64_t (*)();
// Writes one line "warning: <text>" to standard error. Never pass a secret.
void warn(std::string_view text);

}  // namespace halvek::util
