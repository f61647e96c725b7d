/*
 * Checks preferred_languages against locale name lists: encodings and "@" modifiers are stripped,
 * repeated tags are dropped, "C", "POSIX" and malformed names are skipped, and "en-US" is the
 * answer when nothing remains.
 */
#include "platform/shell/languages.hpp"

#include <gtest/gtest.h>

namespace {

using halvek::shell::preferred_languages;
using List = std::vector<std::string>;

TEST(PreferredLanguages, FromLocaleNames) {
  // In the first case "de_AT.UTF-8" and "de_AT" both give "de-AT", and "de.UTF-8" and "de" both
  // give "de", so each tag appears only once.
  const std::pair<std::vector<std::string_view>, List> cases[] = {
      {{"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}, {"de-AT", "de"}},
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{"POSIX"}, {"en-US"}},
      {{}, {"en-US"}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr-RS", "sr"}},
      {{"pt_BR.utf8", "pt_BR", "pt", "C"}, {"pt-BR", "pt"}},
      {{"zh_Hant_TW", "en_GB"}, {"zh-Hant-TW", "en-GB"}},
      {{"_x", "bad/tag", "fr"}, {"fr"}},
  };
  for (const auto& [names, expected] : cases) EXPECT_EQ(preferred_languages(names), expected);
}

}  // namespace
