/*
 * Turns POSIX locale names into language tags, keeping the given order, dropping duplicates, and
 * falling back to en-US.
 */
#include "platform/shell/languages.hpp"

#include <algorithm>

namespace halvek::shell {
namespace {

bool is_tag_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::vector<std::string> preferred_languages(const std::vector<std::string_view>& locale_names) {
  std::vector<std::string> tags;
  for (std::string_view name : locale_names) {
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    std::string tag;
    bool ok = true;
    for (char c : name) {
      if (c == '_' || c == '-')
        tag += '-';
      else if (is_tag_char(c))
        tag += c;
      else
        ok = false;
    }
    // A name with any other character, or one starting or ending with a separator, is skipped; tag
    // is non-empty here because name was.
    if (!ok || tag.front() == '-' || tag.back() == '-') continue;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  // When no name is usable, for example only "C", the list is "en-US" alone.
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

}  // namespace halvek::shell
