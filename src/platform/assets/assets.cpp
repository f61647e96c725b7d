/*
 * Looks up and decodes packed web assets. A key's first hash picks a bucket, and that bucket's
 * displacement seeds a second hash that picks one slot, whose stored key must equal the lookup
 * key. get decompresses the slot's Brotli data and keeps it only if its size matches the recorded
 * size. serve turns a request path into a key with request_key, tries a fixed list of fallbacks
 * through get, and labels the result with mime_type.
 */
#include "platform/assets/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "platform/assets/asset_hash.hpp"

namespace halvek::assets {

const Entry* Table::find(std::string_view key) const {
  // An empty table returns at once, which also avoids a modulo by zero below.
  if (entries.empty() || displacements.empty()) return nullptr;
  const auto bucket = key_hash(key, 0) % displacements.size();
  // There is a single probe, with no scan, so a key not in the table lands on some other entry and
  // is rejected by the comparison.
  const auto slot = key_hash(key, displacements[bucket]) % entries.size();
  const Entry& e = entries[slot];
  return e.key == key ? &e : nullptr;
}

std::optional<std::vector<unsigned char>> Table::get(std::string_view key) const {
  const Entry* e = find(key);
  if (e == nullptr) return std::nullopt;
  // decoded goes in as the buffer's capacity and comes back as the bytes written. A stream that
  // fails, or decodes to a different length, counts as missing.
  std::vector<unsigned char> out(e->original_size);
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(e->size, e->data, &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) return std::nullopt;
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string request_key(std::string_view path) {
  // The query and fragment are cut before decoding, so an encoded "%3F" becomes a literal "?" in
  // the key.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both hex digits must follow the "%". Otherwise the "%" is kept as it is, so "/tail%2" and
    // "/bad%zz" are unchanged.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    decoded += path[i];
  }
  // Leading and trailing slashes are trimmed and one leading slash is put back: "/a/b/" becomes
  // "/a/b", and "" or "///" becomes "/".
  std::size_t start = decoded.find_first_not_of('/');
  if (start == std::string::npos) return "/";
  std::size_t end = decoded.find_last_not_of('/');
  std::string key(1, '/');
  key.append(decoded, start, end - start + 1);
  return key;
}

std::optional<Asset> serve(const Table& table, std::string_view path) {
  const std::string key = request_key(path);
  // For "/about" the candidates are "/about", "/about.html", "/about/index.html" and
  // "/index.html". The root uses an empty base, so its ".html" candidates find nothing and it
  // reaches "/index.html".
  const std::string base = key == "/" ? std::string() : key;
  const std::array<std::string, 4> candidates = {key, base + ".html", base + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    if (auto bytes = table.get(candidate)) return Asset{candidate, std::move(*bytes), mime_type(candidate)};
  }
  return std::nullopt;
}

std::string_view mime_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".woff2", "font/woff2"},    {".woff", "font/woff"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},         {".ico", "image/x-icon"},    {".txt", "text/plain"},
  };
  // Only the last path component is examined, so "/.html/x" has no extension. The last dot is
  // used, so "archive.tar.gz" yields ".gz", which is not listed and gets the fallback type.
  const auto slash = key.rfind('/');
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const auto ext = name.substr(dot);
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace halvek::assets
