#pragma once
// The update manifest and version order. The manifest is a JSON object:
//   {"version": "2026.1.14", "notes": "...", "pub_date": "2026-01-20T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../halvek.deb", "signature": "<base64 .minisig>"}}}
// An entry "<target>-<arch>-deb" is preferred to "<target>-<arch>".
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::plugins {

// Semantic version; a leading "v" is accepted, build metadata is ignored in comparisons.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;
  std::string text;  // as written, without a leading "v"
};
std::expected<Version, std::string> parse_version(std::string_view text);
std::strong_ordering compare_versions(const Version& a, const Version& b);

struct UpdateManifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// nullopt when the manifest has no entry for this platform.
std::expected<std::optional<UpdateManifest>, std::string> parse_update_manifest(std::string_view body,
                                                                                std::string_view target,
                                                                                std::string_view arch);

// The endpoint with "{{target}}" and "{{arch}}" filled in.
std::string expand_endpoint(std::string endpoint, std::string_view target, std::string_view arch);

}  // namespace halvek::plugins
