#pragma once
// What the opener may hand to the desktop: addresses matching mailto:*, tel:*, http://* or
// https://*, and existing files to reveal in their folder.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvek::plugins {

// `*` matches any run of characters, everything else itself (case-sensitive).
bool glob_match(std::string_view pattern, std::string_view text);

// The refusal text when `url` is outside the opener's scope.
std::expected<void, std::string> check_open_url(std::string_view url);

// An absolute path of something that exists (nothing is read from it).
std::expected<std::filesystem::path, std::string> check_reveal_path(std::string_view path);

}  // namespace halvek::plugins
