/*
 * Converts config text to JSON and back. get_json takes the connection, reads the text and parses
 * it. set_json dumps the value, then writes it. Errors become plain strings: sqlite's own text
 * alone, or JSON coder errors prefixed with the key.
 */
#include "domains/config/manager.hpp"

#include "domains/config/db.hpp"
#include "platform/util/try.hpp"

namespace halvek::config {

namespace {
// json::dump reports failure by throwing, so the exception is caught and turned into a message
// that names the key.
std::expected<std::string, std::string> encode(const std::string& key, const json::Json& value) {
  try {
    return json::dump(value);
  } catch (const json::Json::exception& e) {
    return std::unexpected("json encode failed for key `" + key + "`: " + e.what());
  }
}
}  // namespace

std::expected<std::optional<json::Json>, std::string> ConfigManager::get_json(const Env& env, const std::string& key) {
  HALVEK_TRY(conn, env.connection());
  auto text = db::get_text(*conn, key);
  if (!text) return std::unexpected(std::move(text.error().text));
  // A missing row gives an empty optional, so no empty text is ever parsed.
  if (!*text) return std::optional<json::Json>{};
  auto value = json::parse(**text);
  if (!value) return std::unexpected("json decode failed for key `" + key + "`: " + value.error());
  return std::optional<json::Json>(std::move(*value));
}

std::expected<void, std::string> ConfigManager::set_json(const Env& env, const std::string& key,
                                                         const json::Json& value) {
  // Encoding comes before taking the connection, so a value that cannot be dumped fails without
  // touching the database.
  HALVEK_TRY(text, encode(key, value));
  HALVEK_TRY(conn, env.connection());
  if (auto r = db::set_text(*conn, key, text); !r) return std::unexpected(std::move(r.error().text));
  return {};
}

}  // namespace halvek::config
