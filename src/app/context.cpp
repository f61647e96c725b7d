/*
 * Builds the application context entirely from constants of the build and checks those constants
 * while compiling. Two static_asserts hold the updater endpoint and public key settings to the
 * shape the updater expects, or let them be empty. configuration() assembles the product, window,
 * bundle and updater plugin settings. generate_context then parses that configuration's version
 * into a SemVer, resolves the capability authority from the default capability and decodes the
 * window icon. It throws std::logic_error if the version does not parse or the authority does not
 * resolve, so a bad build stops at start-up rather than running with a partial context.
 */
#include "app/context.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "app/window_icon.hpp"
#include "halvek_updater_settings.hpp"
#include "halvek_version.hpp"

namespace halvek::app {

using context::Config;
using context::Context;
using context::Icon;
using context::PackageInfo;
using context::SemVer;
using context::WindowConfig;
using json::Json;

namespace {

// The values come from the generated updater settings header; the static_asserts below check both
// while compiling.
constexpr std::string_view kUpdaterEndpoint = HALVEK_UPDATER_ENDPOINT;
constexpr std::string_view kUpdaterPubkey = HALVEK_UPDATER_PUBKEY;

// Empty means "no updater configured" (development builds); anything else must have the shape
// the updater relies on, so a malformed setting fails the build instead of a user's check.
constexpr bool endpoint_shape_ok(std::string_view url) {
  // An empty endpoint passes here, and configuration() then lists no endpoint at all.
  if (url.empty()) return true;
  constexpr std::string_view scheme = "https://";
  constexpr std::string_view path = "/downloads/{{target}}/{{arch}}/latest.json";
  if (!url.starts_with(scheme) || !url.ends_with(path)) return false;
  const auto host = url.substr(scheme.size(), url.size() - scheme.size() - path.size());
  return !host.empty() && host.find('/') == std::string_view::npos;
}

constexpr bool pubkey_shape_ok(std::string_view key) {
  if (key.empty()) return true;
  // Exactly 152 characters from the Base64 letters, digits, '+' and '/'; any other character, '='
  // included, fails the build.
  if (key.size() != 152) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

static_assert(endpoint_shape_ok(kUpdaterEndpoint),
              "HALVEK_UPDATER_ENDPOINT must be https://<host>/downloads/{{target}}/{{arch}}/latest.json");
static_assert(pubkey_shape_ok(kUpdaterPubkey),
              "HALVEK_UPDATER_PUBKEY must be the 152-character Base64 text of the minisign public key");

// The default window icon is the bundle's first icon, decoded when the program was built.
Icon default_icon() {
  const WindowIconPixels pixels = window_icon_pixels();
  // The pixels are copied into a vector that the Icon owns.
  return Icon{std::vector<std::uint8_t>(pixels.rgba.begin(), pixels.rgba.end()), pixels.width, pixels.height};
}

Config configuration() {
  Config c;
  c.product_name = "Halvek";
  c.version = HALVEK_VERSION;
  c.identifier = "com.halvek";
  c.frontend_dist = "../dist";
  c.dev_url = "http://localhost:5173";

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Halvek";
  main.width = 2048.0;
  main.height = 1080.0;
  main.decorations = false;
  c.windows.push_back(main);

  c.capabilities = {"default"};
  c.csp = std::nullopt;
  c.asset_protocol = false;
  c.freeze_prototype = false;
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.bundle_type = "DEB";

  Json endpoints = Json::array();
  // When no endpoint is configured the list stays empty, but the key is still written, empty as
  // well.
  if (!kUpdaterEndpoint.empty()) endpoints.push_back(std::string(kUpdaterEndpoint));
  c.plugins["updater"] = Json{{"endpoints", endpoints}, {"pubkey", std::string(kUpdaterPubkey)}};
  return c;
}

}  // namespace

// Accepts only "major.minor.patch" as decimal numbers with nothing before or after. For example,
// "1.2" fails at the missing second dot, "1.2.3-rc" fails on the trailing text, and "01.2.3" fails
// the leading-zero check. A part too large for uint64 fails through from_chars' out-of-range
// error.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    // Leading zeros are not semantic versions.
    if (p != end && *p == '0' && p + 1 != end && p[1] != '.') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc{} || next == p) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

Context generate_context() {
  Context ctx;
  ctx.config = configuration();
  ctx.assets = &assets::embedded();

  // configuration() has to run first: the version parsed here is the HALVEK_VERSION text it
  // stored.
  auto version = parse_semver(ctx.config.version);
  if (!version) throw std::logic_error("the build's version is not a semantic version");
  ctx.package = PackageInfo{"Halvek", *version, "", "halvek", "Halvek developers"};

  const capability::Capability capabilities[] = {capability::default_capability()};
  // Resolved from a single capability, the default one; that set alone decides which plugin
  // commands the bridge lets through.
  auto authority = capability::Authority::resolve(capabilities);
  if (!authority) throw std::logic_error(authority.error());
  ctx.authority = std::move(*authority);

  ctx.default_window_icon = default_icon();
  return ctx;
}

}  // namespace halvek::app
