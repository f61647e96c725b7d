/*
 * Parses the updater's JSON manifest and the semantic versions it names, and orders versions.
 * parse_update_manifest reads the version, the optional notes and pub_date, then picks the entry
 * for `target-arch`, trying the `-deb` key first, and requires a non-empty url and signature
 * there. A manifest with no entry for this platform answers an empty optional, not an error.
 * expand_endpoint fills `{{target}}` and `{{arch}}` into an endpoint template.
 */
#include "platform/plugins/update_manifest.hpp"

#include <charconv>
#include <tuple>

#include "platform/json/json.hpp"
#include "platform/util/try.hpp"

namespace halvek::plugins {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Refuses leading zeros such as `01`, as SemVer numeric identifiers do. Values beyond 64 bits fail
// through from_chars' error.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifier_ok(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                           std::string_view::npos;
}

// Keeps empty pieces, so `1..2` gives three parts with an empty middle one that the identifier and
// number checks then refuse. An empty input gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// An absent key and a null value both read as no value. Any other non-string value is an error
// naming the key.
std::expected<std::optional<std::string>, std::string> opt_string(const json::Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected("invalid update manifest: `" + std::string(key) + "` is not a string");
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

// Strips one leading `v`, then checks and drops the build part after `+`, then takes the
// pre-release after `-`, leaving exactly three numbers. For example, `v1.2.3-rc.1+b5` gives text
// `1.2.3-rc.1+b5`, prerelease `rc`, `1`, and numbers 1, 2, 3.
std::expected<Version, std::string> parse_version(std::string_view text) {
  const std::string shown(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  Version v;
  v.text = std::string(text);
  // `+` is looked for first, so a hyphen inside the build part, as in `1.0.0+a-b`, is not taken
  // for a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifier_ok(id)) return std::unexpected("invalid version: " + shown);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // A numeric pre-release part must also be a valid number, so `1.0.0-01` is refused.
      if (!identifier_ok(id) || (all_digits(id) && !number(id))) return std::unexpected("invalid version: " + shown);
      v.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::unexpected("invalid version: " + shown);
  auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::unexpected("invalid version: " + shown);
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

// Ignores `text`, so two versions that differ only in build metadata compare equal.
std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A pre-release sorts before its release.
  if (a.prerelease.empty() && b.prerelease.empty()) return std::strong_ordering::equal;
  if (a.prerelease.empty()) return std::strong_ordering::greater;
  if (b.prerelease.empty()) return std::strong_ordering::less;
  // Compares part by part. Numeric parts compare by value (`rc.2` before `rc.10`), text parts
  // bytewise, and a number sorts before text. When all shared parts are equal, the longer list is
  // greater, so `1.0.0-a` comes before `1.0.0-a.1`.
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      if (auto c = *number(x) <=> *number(y); c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers sort first
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  return a.prerelease.size() <=> b.prerelease.size();
}

std::expected<std::optional<UpdateManifest>, std::string> parse_update_manifest(std::string_view body,
                                                                                std::string_view target,
                                                                                std::string_view arch) {
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected("invalid update manifest: " + parsed.error());
  const json::Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(std::string("invalid update manifest: not a JSON object"));

  UpdateManifest m;
  HALVEK_TRY(version_text, opt_string(root, "version"));
  // An absent or null version is refused here, while notes and pub_date may be missing.
  if (!version_text) return std::unexpected(std::string("invalid update manifest: `version` is missing"));
  auto version = parse_version(*version_text);
  if (!version) return std::unexpected("invalid update manifest: " + version.error());
  m.version = std::move(*version);
  auto notes = opt_string(root, "notes");
  if (!notes) return std::unexpected(notes.error());
  m.notes = std::move(*notes);
  HALVEK_TRY(date, opt_string(root, "pub_date"));
  m.pub_date = std::move(date);

  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object())
    return std::unexpected(std::string("invalid update manifest: `platforms` is missing"));
  // For example, target `linux` and arch `x86_64` try the key `linux-x86_64-deb` first, then
  // `linux-x86_64`.
  const std::string base = std::string(target) + "-" + std::string(arch);
  auto entry = platforms->find(base + "-deb");
  if (entry == platforms->end()) entry = platforms->find(base);
  if (entry == platforms->end()) return std::optional<UpdateManifest>{};
  if (!entry->is_object()) return std::unexpected("invalid update manifest: platform entry is not an object");
  auto url = opt_string(*entry, "url");
  auto signature = opt_string(*entry, "signature");
  if (!url) return std::unexpected(url.error());
  if (!signature) return std::unexpected(signature.error());
  // An empty string counts as missing for both url and signature.
  if (!*url || (*url)->empty()) return std::unexpected(std::string("invalid update manifest: `url` is missing"));
  if (!*signature || (*signature)->empty())
    return std::unexpected(std::string("invalid update manifest: `signature` is missing"));
  m.url = std::move(**url);
  m.signature = std::move(**signature);
  return std::optional<UpdateManifest>{std::move(m)};
}

// Each search resumes after the inserted text, so a replacement that contains the placeholder is
// not expanded again. For example, `/{{target}}/{{arch}}/latest.json` with `linux` and `x86_64`
// gives `/linux/x86_64/latest.json`.
std::string expand_endpoint(std::string endpoint, std::string_view target, std::string_view arch) {
  auto replace_all = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = endpoint.find(from); at != std::string::npos; at = endpoint.find(from, at + to.size()))
      endpoint.replace(at, from.size(), to);
  };
  replace_all("{{target}}", target);
  replace_all("{{arch}}", arch);
  return endpoint;
}

}  // namespace halvek::plugins
