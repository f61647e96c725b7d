/*
 * Checks the asset table both on a fixture tree packed by the build and on the table this build
 * embeds. The fixture tests cover byte-exact round trips, exact-match lookups, serve's fallback
 * order and path decoding, corrupt entries, script digests, and MIME types. Corruption is tested
 * on a copy of the fixture's entries, so the shared table stays intact for the other tests.
 */
#include "platform/assets/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace halvek::assets {
// The fixture tree under testdata/assets, packed at build time by the real packer.
const Table& fixture();
}  // namespace halvek::assets

namespace {

using halvek::assets::Table;
namespace fs = std::filesystem;

// HALVEK_SOURCE_DIR is a macro the build must define. It lets the tests read the same files the
// packer consumed.
const fs::path kFixtureDir = fs::path(HALVEK_SOURCE_DIR) / "src/platform/assets/testdata/assets";

std::vector<unsigned char> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// Builds "'sha256-<base64>'". A 32-byte digest encodes to 44 base64 characters ending in "=", and
// adding the 8-character prefix and the closing quote gives 53. The 64-byte buffer holds those 44
// characters plus the terminator written by EVP_EncodeBlock.
std::string sha256_expression(const std::vector<unsigned char>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Each regular file's key is "/" plus its path relative to the fixture root with forward slashes.
// Comparing the entry count with the file count shows that the table holds no extra entries.
TEST(AssetPacker, EveryFixtureFileRoundTrips) {
  const Table& table = halvek::assets::fixture();
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(kFixtureDir)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(item.path(), kFixtureDir).generic_string();
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, read_bytes(item.path())) << key;
  }
  EXPECT_EQ(table.entries.size(), files);
}

TEST(AssetPacker, ExactLookupFindsNothingElse) {
  const Table& table = halvek::assets::fixture();
  // get does no slash adding, case folding or fallback. Neither "/" nor "" is itself a key.
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.htm", "/assets", "/", "", "/nope.js"})
    EXPECT_FALSE(table.get(key).has_value()) << key;
}

TEST(AssetServing, FallbackOrder) {
  const Table& table = halvek::assets::fixture();
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/mints", "/index.html"},  // a client-side route loads the page
      {"/boxes/42", "/index.html"},
      {"/about", "/about.html"},
      {"/dir", "/dir/index.html"},
      {"/dir/", "/dir/index.html"},
      {"/locales/de/mc.json", "/locales/de/mc.json"},
      {"/locales/es-CL/mc.json", "/index.html"},  // a language without files gets the page
      {"/assets/engine.wasm?v=3#x", "/assets/engine.wasm"},
      {"/with%20space.txt", "/with space.txt"},
  };
  for (const auto& c : cases) {
    auto asset = halvek::assets::serve(table, c.path);
    ASSERT_TRUE(asset.has_value()) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
  }
  // The decoded bytes are the file's UTF-8 text, including the "ü".
  auto de = halvek::assets::serve(table, "/locales/de/mc.json");
  EXPECT_EQ(text(de->bytes), "{\"mint_card\":{\"title\":\"Münze\"}}\n");
  EXPECT_EQ(de->mime_type, "application/json");
}

TEST(AssetServing, NothingWhenEvenThePageIsMissing) {
  // With no entries or displacements, find returns null before hashing, so even the last fallback
  // finds nothing.
  const Table empty{};
  EXPECT_FALSE(halvek::assets::serve(empty, "/").has_value());
  EXPECT_FALSE(empty.get("/index.html").has_value());
}

TEST(AssetServing, CorruptEntryCountsAsMissing) {
  const Table& table = halvek::assets::fixture();
  // Copying the entries keeps the shared fixture unchanged. The copy keeps the displacements, so
  // each key still reaches its own slot.
  std::vector<halvek::assets::Entry> entries(table.entries.begin(), table.entries.end());
  static const unsigned char garbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37, 0x42, 0x99};
  for (auto& e : entries) {
    // Only the data is replaced with bytes that do not decode, while the key and the recorded size
    // stay.
    if (e.key == "/about.html") e = {e.key, garbage, sizeof garbage, e.original_size};
    // A stream that decodes, but not to the recorded size, is as bad as one that does not.
    if (e.key == "/dir/index.html") e.original_size += 1;
  }
  const Table corrupt{entries, table.displacements, table.script_digests};
  EXPECT_FALSE(corrupt.get("/about.html").has_value());
  EXPECT_FALSE(corrupt.get("/dir/index.html").has_value());
  // A corrupt entry falls through the candidates to the page, just as a missing entry would.
  EXPECT_EQ(halvek::assets::serve(corrupt, "/about.html")->key, "/index.html");
  EXPECT_EQ(halvek::assets::serve(corrupt, "/dir")->key, "/index.html");
  EXPECT_TRUE(corrupt.get("/index.html").has_value());
}

TEST(AssetPacker, ScriptDigestsInKeyOrder) {
  const Table& table = halvek::assets::fixture();
  // The fixture has two scripts. Their digests follow key order, and "/assets/browser-..." sorts
  // before "/assets/index-...".
  ASSERT_EQ(table.script_digests.size(), 2u);
  EXPECT_EQ(table.script_digests[0],
            sha256_expression(read_bytes(kFixtureDir / "assets/browser-ponyfill-Ab12Cd34.js")));
  EXPECT_EQ(table.script_digests[1], sha256_expression(read_bytes(kFixtureDir / "assets/index-Fx12ab34.js")));
  for (auto d : table.script_digests) {
    EXPECT_EQ(d.size(), 53u);
    EXPECT_TRUE(d.starts_with("'sha256-") && d.ends_with("='"));
  }
}

TEST(AssetServing, MimeTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DJyH22XR.js", "text/javascript"},
      {"/assets/chunk.mjs", "text/javascript"},
      {"/assets/index-CgWYgR9-.css", "text/css"},
      {"/locales/de/common.json", "application/json"},
      {"/assets/perspective-server.wasm", "application/wasm"},
      {"/assets/ibm-plex-sans-latin-400-normal.woff2", "font/woff2"},
      {"/assets/ibm-plex-sans-latin-400-normal.woff", "font/woff"},
      {"/favicon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/LICENSE", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/.html/x", "application/octet-stream"},
  };
  // A key without a dot, an unlisted last extension, or a dot only in a directory name all get
  // "application/octet-stream".
  for (auto [key, type] : cases) EXPECT_EQ(halvek::assets::mime_type(key), type) << key;
}

TEST(AssetServing, RequestKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},       {"", "/"},         {"index.html", "/index.html"}, {"/a/b/", "/a/b"},      {"/a?x=1", "/a"},
      {"/a#top", "/a"}, {"/%41%2f", "/A"}, {"/bad%zz", "/bad%zz"},        {"/tail%2", "/tail%2"},
  };
  // "/%41%2f" decodes to "/A/", and then its trailing slash is trimmed, leaving "/A".
  for (auto [path, key] : cases) EXPECT_EQ(halvek::assets::request_key(path), key) << path;
}

// The table this build embeds: every entry must decode, or a request for it would silently be
// answered with the page.
TEST(EmbeddedAssets, EveryEntryDecodesAndThePageExists) {
  // The embedded keys must be distinct and start with "/", and "/index.html" must exist. There
  // must be exactly one digest per ".js" or ".mjs" entry.
  const Table& table = halvek::assets::embedded();
  ASSERT_FALSE(table.entries.empty());
  std::set<std::string_view> keys;
  std::size_t scripts = 0;
  for (const auto& e : table.entries) {
    keys.insert(e.key);
    EXPECT_TRUE(e.key.starts_with("/")) << e.key;
    EXPECT_TRUE(table.get(e.key).has_value()) << e.key;
    if (e.key.ends_with(".js") || e.key.ends_with(".mjs")) ++scripts;
  }
  EXPECT_EQ(keys.size(), table.entries.size());
  EXPECT_TRUE(keys.contains("/index.html"));
  EXPECT_EQ(table.script_digests.size(), scripts);
  auto page = halvek::assets::serve(table, "/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->mime_type, "text/html");
}

}  // namespace
