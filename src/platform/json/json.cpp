#include "platform/json/json.hpp"

#include <charconv>
#include <set>
#include <vector>

#include "platform/util/try.hpp"

namespace halvek::json {
namespace {

std::string float_text(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc{}) return "NaN";
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Thrown from a parse callback to stop at the first container past the limit: the values built
// from the text are copied and written out recursively, so their depth must stay bounded.
struct TooDeep {};

// Runs the library's parser with `callback`; every failure becomes its error text.
template <typename Callback>
std::expected<Json, std::string> run_parser(std::string_view text, Callback& callback) {
  try {
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
  } catch (const TooDeep&) {
    return std::unexpected("parse error: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  } catch (const Json::parse_error& e) {
    // The library's text names the byte offset and what it expected; it quotes at most the
    // last token read, so trim that part away to keep secrets out of messages.
    std::string what = e.what();
    if (auto pos = what.find("; last read:"); pos != std::string::npos) what.erase(pos);
    if (auto pos = what.find("parse error"); pos != std::string::npos) what.erase(0, pos);
    return std::unexpected(what);
  } catch (const Json::out_of_range&) {
    // A number beyond a double (1e400, a 400-digit integer); the library's text quotes it.
    return std::unexpected(std::string("parse error: number out of range"));
  } catch (const Json::exception&) {
    return std::unexpected(std::string("parse error: not a JSON value"));
  }
}

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) {
  // One set of seen keys per open object; the callback sees keys in order.
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::array_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        break;
      case Json::parse_event_t::object_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!seen.empty()) {
          auto key = parsed.get<std::string>();
          if (!seen.back().insert(key).second && duplicate.empty()) duplicate = std::move(key);
        }
        break;
      default: break;
    }
    return true;
  };
  auto result = run_parser(text, callback);
  if (result && !duplicate.empty()) return std::unexpected(duplicate_field(duplicate));
  return result;
}

std::expected<Json, std::string> parse_record(std::string_view text, const Shape& shape) {
  struct Frame {
    const Shape* shape;  // null inside values the reader skips
    bool is_array;
    std::set<std::string_view> seen;  // listed keys met so far in this object
  };
  std::vector<Frame> stack;
  const Shape* pending = &shape;  // the shape of the value that comes next
  std::string duplicate;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        if (depth >= kMaxDepth) throw TooDeep{};
        const Shape* own = !stack.empty() && stack.back().is_array ? stack.back().shape : pending;
        stack.push_back({own, event == Json::parse_event_t::array_start, {}});
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key: {
        pending = nullptr;
        if (stack.empty() || stack.back().shape == nullptr) break;
        const auto& name = parsed.get_ref<const std::string&>();
        for (const auto& key : stack.back().shape->keys) {
          if (key.name != name) continue;
          if (!stack.back().seen.insert(key.name).second && duplicate.empty()) duplicate = name;
          pending = key.nested;
          break;
        }
        break;
      }
      default: break;
    }
    return true;
  };
  auto result = run_parser(text, callback);
  if (result && !duplicate.empty()) return std::unexpected(duplicate_field(duplicate));
  return result;
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
  }
  return "value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::expected<std::string, std::string> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<double, std::string> read_f64(const Json& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

std::expected<ObjectReader, std::string> ObjectReader::of(const Json& value, std::string_view record_name) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct " + std::string(record_name)));
  return ObjectReader(value);
}

const Json* ObjectReader::find(std::string_view key) const {
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

std::expected<const Json*, std::string> ObjectReader::require(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return std::unexpected(missing_field(key));
  return v;
}

std::expected<std::string, std::string> ObjectReader::text(std::string_view key) const {
  HALVEK_TRY(v, require(key));
  return read_string(*v);
}

std::expected<std::optional<std::string>, std::string> ObjectReader::opt_text(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  HALVEK_TRY(s, read_string(*v));
  return std::optional<std::string>{std::move(s)};
}

std::expected<bool, std::string> ObjectReader::boolean(std::string_view key) const {
  HALVEK_TRY(v, require(key));
  return read_bool(*v);
}

std::expected<std::optional<bool>, std::string> ObjectReader::opt_boolean(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  HALVEK_TRY(b, read_bool(*v));
  return std::optional<bool>{b};
}

std::expected<double, std::string> ObjectReader::number(std::string_view key) const {
  HALVEK_TRY(v, require(key));
  return read_f64(*v);
}

std::expected<std::optional<double>, std::string> ObjectReader::opt_number(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<double>{};
  HALVEK_TRY(d, read_f64(*v));
  return std::optional<double>{d};
}

}  // namespace halvek::json
