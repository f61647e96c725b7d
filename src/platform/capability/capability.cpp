/*
 * Resolves capabilities into a lookup of which plug-in commands each window may invoke. A fixed
 * list of stock permissions maps each identifier to commands, included permission sets, or
 * plug-in-wide URL scopes. resolve expands every grant through its included sets and adds one
 * entry per window for each command reached, named "plugin:<plugin>|<command>". A scope given with
 * a grant is stored once, and all of that grant's entries refer to it by a 1-based number. check,
 * entries and allowed_names then read this table, which is not changed after resolve returns.
 */
#include "platform/capability/capability.hpp"

#include <algorithm>

namespace halvek::capability {
namespace {

// One permission of a stock manifest: the commands it allows, the permissions it bundles, and a
// plug-in-wide scope it contributes.
struct StockPermission {
  // Exactly one of commands, includes and plugin_scope_urls is non-empty in every stock entry
  // below.
  std::string_view identifier;
  std::vector<std::string_view> commands;
  std::vector<std::string_view> includes;
  std::vector<std::string_view> plugin_scope_urls;
};

// Built once on first use and searched linearly. Entries like "core:default" or "dialog:default"
// only bundle others, and "opener:allow-default-urls" contributes only URL patterns.
const std::vector<StockPermission>& stock_manifests() {
  static const std::vector<StockPermission> manifests = {
      {"core:default",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"},
       {}},
      {"core:app:default",
       {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener", "shell_version"},
       {},
       {}},
      {"core:event:default", {"listen", "unlisten", "emit", "emit_to"}, {}, {}},
      {"core:image:default", {"new", "from_bytes", "from_path", "rgba", "size"}, {}, {}},
      {"core:menu:default",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"},
       {},
       {}},
      {"core:path:default",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {},
       {}},
      {"core:resources:default", {"close"}, {}, {}},
      {"core:tray:default",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
       {},
       {}},
      {"core:webview:default",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {},
       {}},
      {"core:webview:allow-set-webview-zoom", {"set_webview_zoom"}, {}, {}},
      {"core:window:default",
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "internal_toggle_maximize"},
       {},
       {}},
      {"core:window:allow-close", {"close"}, {}, {}},
      {"core:window:allow-minimize", {"minimize"}, {}, {}},
      {"core:window:allow-maximize", {"maximize"}, {}, {}},
      {"core:window:allow-toggle-maximize", {"toggle_maximize"}, {}, {}},
      {"core:window:allow-start-dragging", {"start_dragging"}, {}, {}},
      {"core:window:allow-set-title", {"set_title"}, {}, {}},
      {"dialog:default",
       {},
       {"dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message", "dialog:allow-open", "dialog:allow-save"},
       {}},
      {"dialog:allow-ask", {"ask"}, {}, {}},
      {"dialog:allow-confirm", {"confirm"}, {}, {}},
      {"dialog:allow-message", {"message"}, {}, {}},
      {"dialog:allow-open", {"open"}, {}, {}},
      {"dialog:allow-save", {"save"}, {}, {}},
      {"fs:allow-read-text-file", {"read_text_file"}, {}, {}},
      {"fs:allow-write-text-file", {"write_text_file"}, {}, {}},
      {"fs:allow-read-file", {"read_file"}, {}, {}},
      {"fs:allow-write-file", {"open", "write", "write_file"}, {}, {}},
      {"fs:allow-mkdir", {"mkdir"}, {}, {}},
      {"fs:allow-read-dir", {"read_dir"}, {}, {}},
      {"opener:default",
       {},
       {"opener:allow-open-url", "opener:allow-reveal-item-in-dir", "opener:allow-default-urls"},
       {}},
      {"opener:allow-open-url", {"open_url"}, {}, {}},
      {"opener:allow-reveal-item-in-dir", {"reveal_item_in_dir"}, {}, {}},
      {"opener:allow-default-urls", {}, {}, {"mailto:*", "tel:*", "http://*", "https://*"}},
      {"process:allow-restart", {"restart"}, {}, {}},
      {"process:allow-exit", {"exit"}, {}, {}},
      {"store:default",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
        "set", "values"},
       {},
       {}},
      {"updater:default", {"check", "download", "install", "download_and_install"}, {}, {}},
  };
  return manifests;
}

// Returns the first match, or null for an identifier that no entry declares.
const StockPermission* find_stock(std::string_view identifier) {
  for (const auto& p : stock_manifests())
    if (p.identifier == identifier) return &p;
  return nullptr;
}

// "core:window:allow-close" -> "window"; "fs:allow-read-file" -> "fs".
std::string_view plugin_of(std::string_view identifier) {
  std::string_view rest = identifier;
  // After the optional "core:" prefix, the text up to the next colon is the plug-in. An identifier
  // with no further colon is returned whole.
  if (rest.starts_with("core:")) rest.remove_prefix(5);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

std::string refusal_text(std::string_view name) { return std::string(name) + " not allowed by the capability set"; }

std::expected<Authority, std::string> Authority::resolve(std::span<const Capability> capabilities) {
  Authority authority;
  for (const auto& capability : capabilities) {
    for (const auto& grant : capability.permissions) {
      // Stored 1-based: the first scoped grant gets 1, which command_scope(1) maps back to index
      // 0. A grant without a scope gives its entries no scope number.
      std::optional<std::size_t> scope_id;
      if (grant.scope) {
        authority.command_scopes_.push_back(*grant.scope);
        scope_id = authority.command_scopes_.size();
      }
      // Sets expand depth first; a scope given with a set applies to everything inside it.
      std::vector<std::string_view> pending = {grant.identifier};
      // pending is a stack, and includes are pushed in reverse so they are popped in listed order.
      // A set listed twice is expanded twice, and its commands get duplicate entries.
      while (!pending.empty()) {
        const std::string_view id = pending.back();
        pending.pop_back();
        const StockPermission* stock = find_stock(id);
        // An unknown identifier anywhere in the expansion fails the whole resolve, so no partial
        // authority is returned.
        if (stock == nullptr) return std::unexpected("unknown permission `" + std::string(id) + "`");
        for (auto it = stock->includes.rbegin(); it != stock->includes.rend(); ++it) pending.push_back(*it);
        // The plug-in comes from the identifier being expanded, not from the grant. "core:default"
        // therefore yields "plugin:window|title" through "core:window:default".
        const std::string plugin(plugin_of(id));
        if (!stock->plugin_scope_urls.empty()) {
          // operator[] creates the scope on first use, and its URLs are appended again each time
          // the permission is reached.
          auto& scope = authority.plugin_scopes_[plugin];
          for (auto url : stock->plugin_scope_urls) scope.allow.push_back(Json{{"url", std::string(url)}});
        }
        for (auto command : stock->commands) {
          const std::string name = "plugin:" + plugin + "|" + std::string(command);
          // There is one entry per listed window, so a capability with no windows grants nothing.
          for (const auto& window : capability.windows)
            authority.commands_[name].push_back({name, window, capability.local_origin, scope_id});
        }
      }
    }
  }
  return authority;
}

std::expected<const AllowedCommand*, std::string> Authority::check(std::string_view name, std::string_view window,
                                                                   Origin origin) const {
  // The std::less<> comparator lets a string_view look up the map without building a string.
  auto it = commands_.find(name);
  if (it != commands_.end()) {
    // The first entry in grant order whose window matches and whose origin rule holds wins. An
    // entry with local_origin false admits both origins.
    for (const auto& entry : it->second) {
      if (entry.window != window) continue;
      if (entry.local_origin && origin != Origin::Local) continue;
      // The pointer refers into commands_ and stays valid as long as this Authority is alive.
      return &entry;
    }
  }
  return std::unexpected(refusal_text(name));
}

std::vector<std::string> Authority::allowed_names() const {
  std::vector<std::string> names;
  // The map's keys come out already sorted and distinct.
  for (const auto& [name, entries] : commands_) names.push_back(name);
  return names;
}

std::span<const AllowedCommand> Authority::entries(std::string_view name) const {
  auto it = commands_.find(name);
  // An unknown name gives an empty span rather than an error.
  if (it == commands_.end()) return {};
  return it->second;
}

// Null when no permission contributed URL patterns for this plug-in.
const Scope* Authority::plugin_scope(std::string_view plugin) const {
  auto it = plugin_scopes_.find(plugin);
  return it == plugin_scopes_.end() ? nullptr : &it->second;
}

// Every grant here has no scope, so the resolved authority holds no command scopes and every entry
// requires the local origin.
Capability default_capability() {
  // The page holds only what the interface uses. The file commands carry no standing path scope:
  // every file the interface reads or writes is picked in a dialog, and a pick is admitted on its
  // own. The opener is not granted: the interface never opens an address or a folder.
  return Capability{
      "default",
      {"main"},
      true,
      {
          {"core:default", {}},
          {"core:window:default", {}},
          {"core:window:allow-close", {}},
          {"core:window:allow-minimize", {}},
          {"core:window:allow-maximize", {}},
          {"core:window:allow-toggle-maximize", {}},
          {"core:window:allow-start-dragging", {}},
          {"core:webview:allow-set-webview-zoom", {}},
          {"dialog:default", {}},
          {"fs:allow-read-text-file", {}},
          {"fs:allow-write-text-file", {}},
          {"fs:allow-read-file", {}},
          {"fs:allow-write-file", {}},
          {"process:allow-restart", {}},
          {"store:default", {}},
          {"updater:default", {}},
      },
  };
}

}  // namespace halvek::capability
