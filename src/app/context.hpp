#pragma once
// The generated application context: every value a constant of the build, assembled in code and
// read from nothing on disk. Start-up builds it once, on a thread of its own, and hands it to the
// window shell unchanged.
#include <optional>
#include <string_view>

#include "platform/context/types.hpp"

namespace halvek::app {

// Builds the context. Cannot fail with the values of the build; an exhausted memory throws.
context::Context generate_context();

// "2026.1.13" -> {2026, 1, 13}; nothing for anything else.
std::optional<context::SemVer> parse_semver(std::string_view text);

}  // namespace halvek::app
