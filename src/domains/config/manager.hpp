#pragma once
// Settings of the unsealed database: JSON values under text keys in the `config` table, one
// key at a time. Errors are plain texts (the session's, the engine's, or the JSON coder's).
#include <expected>
#include <optional>
#include <string>

#include "platform/json/json.hpp"

namespace halvek::config {

class ConfigManager {
 public:
  // The value stored under `key`, none when the key has no row; a stored text that is not
  // JSON gives "json decode failed for key `{}`: {}".
  static std::expected<std::optional<json::Json>, std::string> get_json(const std::string& key);
  // Stores `value` as compact JSON text, replacing an earlier value.
  static std::expected<void, std::string> set_json(const std::string& key, const json::Json& value);
};

}  // namespace halvek::config
