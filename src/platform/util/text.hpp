#pragma once
// Small text and system helpers shared by many commands.
#include <cstdint>
#include <string>
#include <string_view>

namespace halvek::util {

// Removes leading and trailing Unicode White_Space (UTF-8), as "trimmed" means throughout.
std::string_view trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);

// A random version-4 UUID in hyphenated lower-case form, from the system's secure random source.
std::string new_uuid_v4();
// Seconds since the Unix epoch.
std::int64_t unix_now();
// Writes one line "warning: <text>" to standard error. Never pass a secret.
void warn(std::string_view text);

}  // namespace halvek::util
