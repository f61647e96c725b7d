/*
 * Checks the version and manifest parsing declared in the header through table-driven cases.
 * Versions are compared by the sign of compare_versions against an expected -1, 0 or 1, and
 * malformed strings must fail to parse. The manifest cases cover several rules. The "-deb" entry
 * is chosen over the plain one. An absent platform gives an empty optional rather than an error.
 * Each broken field has its exact error text. Bodies whose numbers or nesting the JSON parser
 * refuses come back as errors. The last test checks that every occurrence of each endpoint
 * placeholder is replaced.
 */
#include "platform/plugins/update_manifest.hpp"

#include <gtest/gtest.h>

namespace halvek::plugins {
namespace {

// The cases fix the precedence rules. The three core parts compare as numbers (2026.1.9 <
// 2026.1.13). A pre-release sorts below its own release but above an older release. Numeric
// identifiers compare as numbers (beta.2 < beta.11). An alphanumeric identifier sorts above a
// numeric one (alpha.1 < alpha.beta). A shorter identifier list sorts first when the rest is
// equal. "+build" metadata is ignored.
TEST(UpdateVersion, OrdersAsSemanticVersions) {
  const struct {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  } cases[] = {
      {"2026.1.14", "2026.1.13", 1},         {"2026.1.13", "2026.1.13", 0},
      {"v2026.1.13", "2026.1.13", 0},        {"2026.2.0", "2026.1.13", 1},
      {"2027.0.0", "2026.99.99", 1},         {"2026.1.9", "2026.1.13", -1},
      {"2026.1.14-rc.1", "2026.1.13", 1},    {"2026.1.13-rc.1", "2026.1.13", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},  {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a);
    auto b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const auto got = compare_versions(*a, *b);
    // Folds the strong_ordering into -1, 0 or 1 so it can be compared with the table's integer.
    const int sign = got < 0 ? -1 : got > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.order) << c.a << " vs " << c.b;
  }
  // Each must be refused: fewer or more than three parts, a leading zero in a numeric part, a
  // non-numeric part, nothing after the "-", a numeric pre-release identifier with a leading zero,
  // and a part that is not a plain number.
  for (const char* bad : {"", "2026", "2026.1", "2026.1.13.1", "2026.01.13", "x.1.2", "1.2.3-", "1.2.3-01", "1.2.-3"})
    EXPECT_FALSE(parse_version(bad)) << bad;
  // The stored text drops the leading "v", which is the form the updater later compares with a
  // package's own Version field.
  EXPECT_EQ(parse_version("v2026.1.14")->text, "2026.1.14");
}

// The body lists both the plain and the "-deb" entry for linux-x86_64. The "-deb" one must win, so
// url and signature come from it (S2), while the leading "v" of the version is dropped.
TEST(UpdateManifest, ReadsThePlatformEntry) {
  const char* body = R"({"version":"v2026.1.14","notes":"Fixes","pub_date":"2026-01-20T10:00:00Z",
    "platforms":{"darwin-aarch64":{"url":"https://x/mac","signature":"S0"},
                 "linux-x86_64":{"url":"https://x/linux.AppImage","signature":"S1"},
                 "linux-x86_64-deb":{"url":"https://x/halvek.deb","signature":"S2"}}})";
  auto m = parse_update_manifest(body, "linux", "x86_64");
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(*m);
  EXPECT_EQ((*m)->version.text, "2026.1.14");
  EXPECT_EQ((*m)->notes, "Fixes");
  EXPECT_EQ((*m)->pub_date, "2026-01-20T10:00:00Z");
  EXPECT_EQ((*m)->url, "https://x/halvek.deb");
  EXPECT_EQ((*m)->signature, "S2");

  // Without a "-deb" entry the plain entry is used, and an absent "notes" stays nullopt instead of
  // becoming an empty string.
  auto plain = parse_update_manifest(
      R"({"version":"2026.1.14","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "linux", "x86_64");
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ((*plain)->url, "u");
  EXPECT_FALSE((*plain)->notes);

  // The only entry is for another platform and is itself empty. The result is still a success
  // holding nullopt, so entries for other platforms are not validated.
  auto other = parse_update_manifest(R"({"version":"2026.1.14","platforms":{"windows-x86_64":{}}})", "linux", "x86_64");
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

// Every message starts with "invalid update manifest: " and names the missing or mistyped field;
// an empty "url" counts as missing.
TEST(UpdateManifest, RefusesBrokenManifests) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"[]", "invalid update manifest: not a JSON object"},
      {R"({"platforms":{}})", "invalid update manifest: `version` is missing"},
      {R"({"version":14,"platforms":{}})", "invalid update manifest: `version` is not a string"},
      {R"({"version":"next","platforms":{}})", "invalid update manifest: invalid version: next"},
      {R"({"version":"2026.1.14"})", "invalid update manifest: `platforms` is missing"},
      {R"({"version":"2026.1.14","platforms":{"linux-x86_64":{"url":"https://x"}}})",
       "invalid update manifest: `signature` is missing"},
      {R"({"version":"2026.1.14","platforms":{"linux-x86_64":{"signature":"s","url":""}}})",
       "invalid update manifest: `url` is missing"},
  };
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.body, "linux", "x86_64");
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error(), c.error);
  }
  // Truncated JSON: only the prefix is fixed, as the rest is the parser's own message.
  EXPECT_EQ(parse_update_manifest("{", "linux", "x86_64").error().rfind("invalid update manifest: ", 0), 0u);
}

// Whoever answers the update check may send numbers past a double or endless nesting: each is
// an invalid manifest, and the check goes on next time.
TEST(UpdateManifest, HostileBodiesAreInvalidManifests) {
  // A valid platforms object shared by every case, so the hostile field is the only thing that can
  // make each body fail.
  const std::string platforms = R"("platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}})";
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"version":"2026.1.14","size":1e400,)" + platforms + "}",
       "invalid update manifest: parse error: number out of range"},
      {R"({"version":"2026.1.14","size":-1e400,)" + platforms + "}",
       "invalid update manifest: parse error: number out of range"},
      {R"({"version":"2026.1.14","size":)" + std::string(400, '4') + "," + platforms + "}",
       "invalid update manifest: parse error: number out of range"},
      {R"({"version":"2026.1.14","notes":)" + std::string(100000, '[') + std::string(100000, ']') + "," + platforms +
           "}",
       "invalid update manifest: parse error: nesting deeper than 512 levels"},
  };
  // Overflowing numbers (±1e400 and a 400-digit integer) and 100000 nested arrays must each come
  // back as an error value carrying the parser's message.
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.body, "linux", "x86_64");
    ASSERT_FALSE(m) << c.body.substr(0, 60);
    EXPECT_EQ(m.error(), c.error);
  }
}

// Placeholders are replaced wherever they appear, including the same one twice in a URL.
TEST(UpdateManifest, FillsInTargetAndArch) {
  EXPECT_EQ(expand_endpoint("https://h/downloads/{{target}}/{{arch}}/latest.json", "linux", "x86_64"),
            "https://h/downloads/linux/x86_64/latest.json");
  EXPECT_EQ(expand_endpoint("https://h/{{arch}}-{{arch}}", "linux", "x86_64"), "https://h/x86_64-x86_64");
}

}  // namespace
}  // namespace halvek::plugins
