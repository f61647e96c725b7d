#pragma once
// The permission authority: which plug-in commands ("plugin:<plugin>|<command>") the page may run,
// resolved from the capability "default" against the stock permission manifests. The program's
// own commands are not governed by it.
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace halvek::capability {

using json::Json;

// Allowed and denied entries, each an object such as {"path": "$DOWNLOAD/**"}.
struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct PermissionGrant {
  std::string identifier;  // "core:window:allow-close"
  std::optional<Scope> scope;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local_origin = true;  // only the pages the application protocol serves
  std::vector<PermissionGrant> permissions;
};

enum class Origin { Local, Remote };

struct AllowedCommand {
  std::string name;    // "plugin:fs|read_text_file"
  std::string window;  // "main"
  bool local_origin = true;
  std::optional<std::size_t> scope;  // 1-based index into command_scopes()
};

class Authority {
 public:
  // Fails on a permission that no manifest declares.
  static std::expected<Authority, std::string> resolve(std::span<const Capability> capabilities);

  // The matching entry, or the refusal text; checked before a plug-in runs.
  std::expected<const AllowedCommand*, std::string> check(std::string_view name, std::string_view window,
                                                          Origin origin) const;
  // Distinct invocation names, sorted.
  std::vector<std::string> allowed_names() const;
  // Every entry of one name (a command granted twice is held twice).
  std::span<const AllowedCommand> entries(std::string_view name) const;
  const Scope& command_scope(std::size_t id) const { return command_scopes_.at(id - 1); }
  std::size_t command_scope_count() const { return command_scopes_.size(); }
  // A plug-in-wide scope, such as the opener's URL patterns.
  const Scope* plugin_scope(std::string_view plugin) const;

 private:
  std::map<std::string, std::vector<AllowedCommand>, std::less<>> commands_;
  std::vector<Scope> command_scopes_;
  std::map<std::string, Scope, std::less<>> plugin_scopes_;
};

// The capability "default" of the window "main".
Capability default_capability();

// "<name> not allowed by the capability set"
std::string refusal_text(std::string_view name);

}  // namespace halvek::capability
