#pragma once
// The JSON layer every record and command argument goes through: member order is kept on
// output, duplicate keys are refused on input, and integers are range-checked explicitly
// (the underlying library narrows silently, which would turn 256 into 0).
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/indexed_map.hpp"
#include "platform/util/try.hpp"

namespace halvek::json {

// Members keep their insertion order; lookups and insertions cost log n (indexed_map.hpp).
using Json = nlohmann::basic_json<IndexedMap>;

// Arrays and objects nest at most this deep in a parsed value.
inline constexpr int kMaxDepth = 512;

// Strict parse: the whole text must be one JSON value; a key given twice in one object, a
// number beyond a double and nesting deeper than kMaxDepth are refused. Never throws; the
// error is the reader's message (no part of the input is quoted). Works without recursion, and
// the depth limit keeps copying and dumping the result bounded.
std::expected<Json, std::string> parse(std::string_view text);

// The keys a record reader takes from one JSON object, each with the shape of the record
// nested under it (an object, or an array of such objects), or none.
struct Shape {
  struct Key {
    std::string_view name;
    const Shape* nested = nullptr;
    // The value is a list, each of its elements of the shape `nested`.
    bool list = false;
  };
  struct Variant {
    std::string_view name;  // the tag's value
    const Shape* shape;
  };
  std::vector<Key> keys;
  // An array met where this record is expected holds its values in key order (else: a list of
  // such records).
  bool positional = false;
  // An internally tagged union when not empty: the object's key `tag` names one of `variants`,
  // whose keys count beside it; `keys` is unused. A key has the same nested shape in every
  // variant that lists it. In array form the tag comes first, then the variant's values.
  std::string_view tag;
  std::vector<Variant> variants;
};

// Strict parse for a reader that skips the keys it does not list: as `parse`, except that a key
// given twice is refused only where `shape` lists it, nested records included; a repeated key
// the reader skips anyway is let through. Inside a tagged union this depends on the variant the
// tag names, however late in the object the tag comes; the tag itself is never repeated.
std::expected<Json, std::string> parse_record(std::string_view text, const Shape& shape);

// A record's text as its reader meets it: the value (a repeated key keeps its last value) and,
// where `shape` refuses a repeat (none: every repeat), the repeat met first in the text, with
// the value as the text holds it before that key. A reader's failure on `before_repeat` is met
// ahead of the repeat unless `cut_short` says that the cut alone may have caused it.
struct RecordText {
  Json value;
  std::string repeat;  // "duplicate field `k`", or empty
  Json before_repeat;
};
std::expected<RecordText, std::string> parse_record_text(std::string_view text, const Shape* shape);
// A missing field or a short array: failures that leaving the rest of a text out can cause.
bool cut_short(std::string_view failure);

// As `parse`, except that a key given twice keeps its last value instead of failing: for a
// value whose readers judge repeats from its text themselves.
std::expected<Json, std::string> parse_lenient(std::string_view text);

// One member of a JSON object as written: its key, and the exact text of its value.
struct Member {
  std::string key;
  std::string_view text;
};
// The members of the one JSON object `text` holds, in text order, repeats included; nothing
// inside the values is checked beyond their syntax. Fails with the parser's message, or when the
// value is not an object.
std::expected<std::vector<Member>, std::string> object_members(std::string_view text);
// As `object_members`, refusing a key of the object itself given twice ("duplicate field `k`").
std::expected<std::vector<Member>, std::string> unique_members(std::string_view text);

// Compact text, UTF-8 passed through, floats in shortest round-trip form ("C" locale).
std::string dump(const Json& value);
// Indented text (two spaces unless told otherwise).
std::string dump_pretty(const Json& value, int indent = 2);

// What a value is, for messages: "string", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "map", "sequence". Strings are never quoted: they may be secrets.
std::string describe(const Json& value);

// Reader messages in one form for the whole program.
std::string invalid_type(const Json& value, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// "unknown variant `text`, expected `a` or `b`" for two names, "… expected one of `a`, `b`, `c`"
// for more.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);
// A unit variant of an enumeration whose values are named `names`: its index in `names`. The
// value is the exact name, or (as the binding also takes it) an object whose one key is that name
// with a null value.
std::expected<std::size_t, std::string> read_variant(const Json& value, std::span<const std::string_view> names);

std::expected<std::string, std::string> read_string(const Json& value);
std::expected<bool, std::string> read_bool(const Json& value);
std::expected<double, std::string> read_f64(const Json& value);

// Name of an integer type in messages: u8, u16, u32, u64, i8 … i64.
template <std::integral T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1)
      return "i8";
    else if constexpr (sizeof(T) == 2)
      return "i16";
    else if constexpr (sizeof(T) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(T) == 1)
      return "u8";
    else if constexpr (sizeof(T) == 2)
      return "u16";
    else if constexpr (sizeof(T) == 4)
      return "u32";
    else
      return "u64";
  }
}

// An integer of exactly type T: a JSON float (1.0 included) is a type error, and a value
// outside T's range is refused with "invalid value: integer `N`, expected T".
template <std::integral T>
std::expected<T, std::string> read_integer(const Json& value) {
  const auto name = integer_name<T>();
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0)
        return std::unexpected("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
    } else {
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
    }
    return static_cast<T>(v);
  }
  return std::unexpected(invalid_type(value, name));
}

// Reads the fields of one record by key: a JSON object, or in positional form an array of the
// record's values in key order. Missing or null optional fields give std::nullopt; a required
// field that is missing gives "missing field `key`".
class ObjectReader {
 public:
  // Fails with the reader's message when `value` is not an object.
  static std::expected<ObjectReader, std::string> of(const Json& value, std::string_view record_name);
  // An object, or an array of exactly one value per key of `keys` (which must outlive the
  // reader): "invalid length N, expected struct R with K elements" for a shorter one,
  // "invalid length N, expected fewer elements in array" for a longer one.
  static std::expected<ObjectReader, std::string> of_record(const Json& value, std::string_view record_name,
                                                            std::span<const std::string_view> keys);

  const Json* find(std::string_view key) const;
  std::expected<const Json*, std::string> require(std::string_view key) const;

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> opt_text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> opt_boolean(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<std::optional<double>, std::string> opt_number(std::string_view key) const;

  template <std::integral T>
  std::expected<T, std::string> integer(std::string_view key) const {
    HALVEK_TRY(v, require(key));
    return read_integer<T>(*v);
  }
  template <std::integral T>
  std::expected<std::optional<T>, std::string> opt_integer(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<T>{};
    HALVEK_TRY(r, read_integer<T>(*v));
    return std::optional<T>{r};
  }

 private:
  explicit ObjectReader(const Json& object, std::span<const std::string_view> keys = {}, bool positional = false)
      : object_(&object), keys_(keys), positional_(positional) {}
  const Json* object_;
  std::span<const std::string_view> keys_;  // the positional form's order
  bool positional_;
};

}  // namespace halvek::json
