/*
 * Checks the context that generate_context builds: product identity and parsed package version,
 * the single main window, security settings and permission count, the embedded asset table, the
 * updater plugin settings and the default window icon. Each test builds a fresh context and
 * compares its fields with literal values, so any change to the packaging configuration must be
 * mirrored here. The icon test decodes the first bundle icon from the source tree with gdk-pixbuf
 * and compares it row by row with the context's pixels. A table of version texts pins which ones
 * parse_semver accepts.
 */
#include "app/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "halvek_updater_settings.hpp"

namespace {

TEST(Context, IdentityAndPackage) {
  const auto ctx = halvek::app::generate_context();
  EXPECT_EQ(ctx.config.product_name, "Halvek");
  EXPECT_EQ(ctx.config.version, "2026.1.13");
  EXPECT_EQ(ctx.config.identifier, "com.halvek");
  EXPECT_EQ(ctx.package.name, "Halvek");
  // The three numbers are the dot-separated parts of the version string above, parsed as unsigned
  // values.
  EXPECT_EQ(ctx.package.version.major, 2026u);
  EXPECT_EQ(ctx.package.version.minor, 1u);
  EXPECT_EQ(ctx.package.version.patch, 13u);
  EXPECT_EQ(ctx.package.library_name, "halvek");
  EXPECT_EQ(ctx.package.description, "");
  EXPECT_EQ(ctx.config.bundle_type, "DEB");
  EXPECT_EQ(ctx.config.bundle_icons.front(), "icons/32x32.png");
  // Five bundle icons with the 32x32 one first; the icon test below relies on that order.
  EXPECT_EQ(ctx.config.bundle_icons.size(), 5u);
}

TEST(Context, OneFramelessMainWindow) {
  const auto ctx = halvek::app::generate_context();
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const auto& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 2048.0);
  EXPECT_EQ(w.height, 1080.0);
  EXPECT_FALSE(w.decorations);
  // Neither a position nor centering is configured.
  EXPECT_FALSE(w.x.has_value() || w.y.has_value() || w.center);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible && w.focus && w.focusable);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.transparent || w.always_on_top || w.always_on_bottom ||
               w.visible_on_all_workspaces);
}

TEST(Context, SecurityCapabilityAssetsAndIcon) {
  const auto ctx = halvek::app::generate_context();
  EXPECT_EQ(ctx.config.capabilities, (std::vector<std::string>{"default"}));
  EXPECT_FALSE(ctx.config.csp.has_value());
  EXPECT_FALSE(ctx.config.asset_protocol);
  EXPECT_FALSE(ctx.config.freeze_prototype);
  EXPECT_EQ(ctx.assets, &halvek::assets::embedded());
  // Adding or removing any permission changes this count.
  EXPECT_EQ(ctx.authority.allowed_names().size(), 124u);
  EXPECT_EQ(ctx.default_window_icon.width, 32u);
  EXPECT_EQ(ctx.default_window_icon.height, 32u);
  // 4096 bytes is 32 x 32 pixels at 4 RGBA bytes each.
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
}

// The window's default icon is the bundle's first icon, pixel for pixel (decoded here by
// gdk-pixbuf, independently of the build's decoder).
TEST(Context, DefaultWindowIconIsTheFirstBundleIcon) {
  const auto ctx = halvek::app::generate_context();
  GError* error = nullptr;
  // Bundle icon paths are relative to the packaging directory of the source tree given by the
  // build define.
  const std::string file = std::string(HALVEK_SOURCE_DIR) + "/packaging/" + ctx.config.bundle_icons.front();
  GdkPixbuf* png = gdk_pixbuf_new_from_file(file.c_str(), &error);
  // Shows the GError text when one was set, otherwise the path that was tried.
  ASSERT_NE(png, nullptr) << (error ? error->message : file);
  ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(png), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
  const guchar* pixels = gdk_pixbuf_read_pixels(png);
  // Pixbuf rows may be padded to the rowstride, while the context's pixels are packed at 32 * 4 =
  // 128 bytes a row, so the comparison goes row by row.
  const int stride = gdk_pixbuf_get_rowstride(png);
  const auto& icon = ctx.default_window_icon;
  for (int y = 0; y < 32; ++y)
    EXPECT_EQ(std::memcmp(pixels + y * stride, icon.rgba.data() + y * 32 * 4, 32 * 4), 0) << "row " << y;
  g_object_unref(png);
  // A transparent corner and an opaque middle: the mark, not an empty image.
  EXPECT_EQ(icon.rgba[3], 0);
  // Index (16 * 32 + 16) * 4 + 3 = 2115 is the alpha byte of the pixel at column 16, row 16.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 0xff);
}

TEST(Context, UpdaterSettingsComeFromTheBuild) {
  const auto ctx = halvek::app::generate_context();
  const auto& updater = ctx.config.plugins.at("updater");
  const std::string endpoint = HALVEK_UPDATER_ENDPOINT;
  EXPECT_EQ(updater.at("pubkey"), HALVEK_UPDATER_PUBKEY);
  // An empty build endpoint must give an empty list rather than a list holding one empty string.
  if (endpoint.empty()) {
    EXPECT_TRUE(updater.at("endpoints").empty());
  } else {
    EXPECT_EQ(updater.at("endpoints"), halvek::json::Json::array({endpoint}));
  }
  EXPECT_EQ(ctx.config.plugins.size(), 1u);  // only the updater has settings
}

TEST(Context, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Exactly three plain numeric parts are accepted: "0.0.0" shows that a lone zero is fine, while
  // a leading zero, a 'v' prefix, an empty part, a non-digit and trailing whitespace are all
  // refused.
  const Case cases[] = {
      {"2026.1.13", true}, {"0.0.0", true},   {"1.2", false},  {"1.2.3.4", false}, {"01.2.3", false},
      {"1.2.x", false},    {"v1.2.3", false}, {"1..3", false}, {"", false},        {"1.2.3 ", false},
  };
  // The text is streamed so that a failure names its case.
  for (auto c : cases) EXPECT_EQ(halvek::app::parse_semver(c.text).has_value(), c.ok) << c.text;
}

}  // namespace
