#pragma once
// Settings of the unsealed database: JSON values under text keys in the `config` table, one
// key at a time. Errors are plain texts (the connection's, the engine's, or the JSON coder's).
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace halvek::config {

// What the settings are read from, handed in by the commands.
struct Env {
  // The command's connection, taken when first needed; the failure is the text to answer.
  std::function<std::expected<std::shared_ptr<sqlite::Connection>, std::string>()> connection;
};

class ConfigManager {
 public:
  // The value stored under `key`, none when the key has no row; a stored text that is not
  // JSON gives "json decode failed for key `{}`: {}".
  static std::expected<std::optional<json::Json>, std::string> get_json(const Env& env, const std::string& key);
  // Stores `value` as compact JSON text, replacing an earlier value.
  static std::expected<void, std::string> set_json(const Env& env, const std::string& key, const json::Json& value);
};

}  // namespace halvek::config
