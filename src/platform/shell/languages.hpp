#pragma once
// The web view's preferred languages from the desktop's locale names. Under the C locale the
// page would otherwise see navigator.language "C", on which Intl throws.
#include <string>
#include <string_view>
#include <vector>

namespace halvek::shell {

// Locale names as g_get_language_names() gives them, best first ("de_AT.UTF-8", "de_AT", "de",
// "C") -> language tags ("de-AT", "de"); "C" and "POSIX" are dropped, and "en-US" is the answer
// when nothing is left.
std::vector<std::string> preferred_languages(const std::vector<std::string_view>& locale_names);

}  // namespace halvek::shell
