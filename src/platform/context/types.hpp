#pragma once
// What the window shell runs on: the configuration, the embedded interface, the package
// identity, the permission authority and the window icon. Start-up builds it and hands it to the
// window shell unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/assets.hpp"
#include "platform/capability/capability.hpp"
#include "platform/json/json.hpp"

namespace halvek::context {

using json::Json;

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> x, y;  // none: the desktop places the window
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;  // where the build took the interface from
  std::string dev_url;        // only a development build would load from it
  std::vector<WindowConfig> windows;
  std::vector<std::string> capabilities;
  std::optional<std::string> csp;  // none: no policy header
  bool asset_protocol = false;
  bool freeze_prototype = false;
  std::vector<std::string> bundle_icons;
  std::string bundle_type;
  Json plugins = Json::object();  // {"updater": {"endpoints": [...], "pubkey": "..."}}
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string library_name;
  std::string authors;
};

struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct Context {
  Config config;
  const assets::Table* assets = nullptr;
  PackageInfo package;
  capability::Authority authority;
  Icon default_window_icon;
};

}  // namespace halvek::context
