/*
 * Checks the authority that the default capability resolves to, and the resolution of hand-built
 * capabilities. Tests ask an Authority for its allowed command names, call check with a command, a
 * window label and an origin, count the entries behind a command and read command and plugin
 * scopes. Command names have the form plugin:<plugin>|<command>.
 */
#include "platform/capability/capability.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using halvek::capability::Authority;
using halvek::capability::Origin;

// Resolves a one-element capability list; a failed resolution is reported by EXPECT_TRUE rather
// than ending the test.
Authority default_authority() {
  const halvek::capability::Capability caps[] = {halvek::capability::default_capability()};
  auto a = Authority::resolve(caps);
  EXPECT_TRUE(a.has_value());
  return std::move(*a);
}

TEST(Capability, ResolvesTo124CommandsByPlugin) {
  const Authority a = default_authority();
  const auto names = a.allowed_names();
  EXPECT_EQ(names.size(), 124u);
  std::map<std::string, int> per_plugin;
  // Cuts out the plugin between the seven characters of "plugin:" and the bar: for
  // plugin:window|close the bar is at 13, so substr(7, 6) gives window.
  for (const auto& n : names) per_plugin[n.substr(7, n.find('|') - 7)]++;
  // The fourteen counts add up to the 124 above, so a command moved between plugins shows even
  // when the total holds.
  const std::map<std::string, int> expected = {
      {"app", 7},     {"dialog", 5},    {"event", 4},  {"fs", 6},    {"image", 5},   {"menu", 22},   {"path", 8},
      {"process", 1}, {"resources", 1}, {"store", 14}, {"tray", 11}, {"updater", 4}, {"webview", 5}, {"window", 31},
  };
  EXPECT_EQ(per_plugin, expected);
}

TEST(Capability, AllowedAndRefused) {
  const Authority a = default_authority();
  // Matching is exact: the last two refusals differ from an allowed name only by case or a
  // trailing blank.
  const std::pair<const char*, bool> cases[] = {
      {"plugin:window|start_dragging", true},
      {"plugin:window|minimize", true},
      {"plugin:window|toggle_maximize", true},
      {"plugin:window|close", true},
      {"plugin:window|maximize", true},
      {"plugin:window|is_maximized", true},
      {"plugin:webview|set_webview_zoom", true},
      {"plugin:app|version", true},
      {"plugin:app|name", true},
      {"plugin:event|listen", true},
      {"plugin:event|emit", true},
      {"plugin:path|resolve_directory", true},
      {"plugin:store|load", true},
      {"plugin:dialog|open", true},
      {"plugin:fs|read_text_file", true},
      {"plugin:fs|write_text_file", true},
      {"plugin:process|restart", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:window|set_title", false},
      {"plugin:window|unmaximize", false},
      {"plugin:fs|mkdir", false},
      {"plugin:fs|read_dir", false},
      {"plugin:fs|remove", false},
      {"plugin:process|exit", false},
      {"plugin:opener|open_url", false},
      {"plugin:opener|reveal_item_in_dir", false},
      {"plugin:shell|execute", false},
      {"plugin:window|Close", false},
      {"plugin:window|close ", false},
  };
  for (auto [name, allowed] : cases) {
    auto r = a.check(name, "main", Origin::Local);
    EXPECT_EQ(r.has_value(), allowed) << name;
    if (!r) {
      // Every refusal carries the same text, the command name followed by a fixed phrase.
      EXPECT_EQ(r.error(), std::string(name) + " not allowed by the capability set");
    }
  }
}

TEST(Capability, OnlyTheMainWindowAndTheLocalOrigin) {
  const Authority a = default_authority();
  // The same command passes only for the main label with the local origin.
  EXPECT_TRUE(a.check("plugin:window|close", "main", Origin::Local).has_value());
  EXPECT_FALSE(a.check("plugin:window|close", "other", Origin::Local).has_value());
  EXPECT_FALSE(a.check("plugin:window|close", "main", Origin::Remote).has_value());
  EXPECT_FALSE(a.check("plugin:store|get", "main", Origin::Remote).has_value());
}

TEST(Capability, WindowDefaultsAreHeldTwice) {
  const Authority a = default_authority();
  // is_maximized is held by two entries while close has one.
  EXPECT_EQ(a.entries("plugin:window|is_maximized").size(), 2u);
  EXPECT_EQ(a.entries("plugin:window|close").size(), 1u);
}

TEST(Capability, FileCommandsHaveNoStandingScopeAndTheOpenerNone) {
  const Authority a = default_authority();
  // The default set registers no command scope, so each allowed file command resolves to an entry
  // with an empty scope.
  EXPECT_EQ(a.command_scope_count(), 0u);
  for (const char* name : {"plugin:fs|read_text_file", "plugin:fs|write_text_file", "plugin:fs|read_file",
                           "plugin:fs|open", "plugin:fs|write", "plugin:fs|write_file"}) {
    auto r = a.check(name, "main", Origin::Local);
    ASSERT_TRUE(r.has_value()) << name;
    EXPECT_FALSE((*r)->scope.has_value()) << name;
  }
  // Neither plugin gets a plugin scope, and no opener command has an entry.
  EXPECT_EQ(a.plugin_scope("opener"), nullptr);
  EXPECT_EQ(a.plugin_scope("fs"), nullptr);
  EXPECT_TRUE(a.entries("plugin:opener|open_url").empty());
}

TEST(Capability, ScopesGivenWithAGrantAreHeld) {
  const halvek::capability::Scope downloads{{halvek::capability::Json{{"path", "$DOWNLOAD/**"}}}, {}};
  halvek::capability::Capability cap{
      "x", {"main"}, true, {{"fs:allow-read-text-file", downloads}, {"opener:default", {}}}};
  const halvek::capability::Capability caps[] = {cap};
  auto a = Authority::resolve(caps);
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->command_scope_count(), 1u);
  // The grant's scope becomes command scope 1, and the allowed entry refers to it by that number.
  EXPECT_EQ((*a->check("plugin:fs|read_text_file", "main", Origin::Local))->scope, 1u);
  EXPECT_EQ(a->command_scope(1).allow, downloads.allow);
  const auto* opener = a->plugin_scope("opener");
  ASSERT_NE(opener, nullptr);
  std::vector<std::string> urls;
  for (const auto& e : opener->allow) urls.push_back(e["url"].get<std::string>());
  // The grant gave the opener an empty scope, yet its plugin scope holds these four url patterns
  // in this order.
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Capability, UnknownPermissionFailsResolution) {
  halvek::capability::Capability cap{"x", {"main"}, true, {{"fs:allow-everything", {}}}};
  const halvek::capability::Capability caps[] = {cap};
  auto r = Authority::resolve(caps);
  ASSERT_FALSE(r.has_value());
  // An unknown identifier fails the whole resolution, quoted in backticks in the error.
  EXPECT_EQ(r.error(), "unknown permission `fs:allow-everything`");
}

}  // namespace
