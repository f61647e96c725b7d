/*
 * Decides what the opener may pass on. A URL must match one of four fixed prefix patterns through
 * the `*` glob, and a path to reveal must be absolute, free of NUL bytes, and exist. The path
 * check only calls stat on the path and answers its lexically normalised form; nothing is read
 * from the file.
 */
#include "platform/plugins/opener_scope.hpp"

#include <sys/stat.h>

namespace halvek::plugins {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point, enough for `*` alone.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Retries with the star taking one more character of text. For example, `a*c` on `acbc`
      // first reaches the end of the pattern at `b`, backtracks, and then matches with the star
      // taking `cb`.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<void, std::string> check_open_url(std::string_view url) {
  static constexpr std::string_view allowed[] = {"mailto:*", "tel:*", "http://*", "https://*"};
  for (auto pattern : allowed)
    if (glob_match(pattern, url)) return {};
  return std::unexpected("url not allowed by the opener scope: " + std::string(url));
}

std::expected<std::filesystem::path, std::string> check_reveal_path(std::string_view path) {
  const std::string shown(path);
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
    return std::unexpected("path must be absolute: " + shown);
  struct stat st {};
  if (::stat(shown.c_str(), &st) != 0) return std::unexpected("no such file or folder: " + shown);
  return std::filesystem::path(shown).lexically_normal();
}

}  // namespace halvek::plugins
