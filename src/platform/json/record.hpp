#pragma once
// Records read and written through one field list each: a field is named once, with its member,
// whether it may be left out, and how its value is read and written.
//
// A record R lists its fields by a function found by argument-dependent lookup:
//   const json::Fields<R>& record_fields(std::type_identity<R>);
// A value type of a domain's own (an enumeration, a tagged union) gives its reader, writer and,
// for a record kind the parser must know, its key shape by the same lookup:
//   std::expected<T, std::string> read_json(std::type_identity<T>, const Json&);
//   Json write_json(const T&);
//   const Shape* json_shape(std::type_identity<T>);
// Declare these before any field list that holds the type.
#include <cmath>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/writer.hpp"
#include "platform/util/secret.hpp"

namespace halvek::json {

// Field types of the records the domains read and write by one field list.
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

// The type inside any optional and list layers of a field type.
template <class T>
struct Unwrap {
  using type = T;
};
template <class T>
struct Unwrap<std::optional<T>> : Unwrap<T> {};
template <class T>
struct Unwrap<std::vector<T>> : Unwrap<T> {};

// How a record is met in JSON, and in which order its failures are found.
enum class Style {
  // An object only; fields looked up in list order, the first failure (a missing field
  // included) ends it.
  Keyed,
  // As Keyed, or an array of exactly one value per field in list order; the array's length is
  // checked before any value.
  Positional,
  // An object whose members are read as the text gives them (unknown keys skipped), missing
  // fields checked after; or an array read field by field, where a defaulted field may be left
  // off at the end.
  AsWritten,
};

// How a field that is left out reads.
enum class Absent {
  Fails,    // "missing field `name`", unless the field is optional (then: none)
  Default,  // the member's default value; a null is still refused
};

template <class R>
struct Field {
  std::string_view name;
  bool required;
  bool defaulted;
  // The failure's text, or none when the value went into the record.
  std::optional<std::string> (*read)(R&, const Json&);
  // None for a secret: a record's writer leaves it out, its one writer reveals it itself.
  Json (*write)(const R&);
  // As `write`, moving the member's value out of a record that is spent.
  Json (*take)(R&);
  const Shape* (*nested)();
  bool list;
  // As `write`, straight into text (none for a secret).
  void (*text)(const R&, TextWriter&);
};

template <class R>
struct Fields {
  std::string_view name;  // messages say "struct <name>"
  Style style;
  std::vector<Field<R>> fields;
};

template <class T>
concept Record = requires {
  record_fields(std::type_identity<T>{});
};
template <class T>
concept OwnReader = requires(const Json& v) {
  { read_json(std::type_identity<T>{}, v) } -> std::same_as<std::expected<T, std::string>>;
};
template <class T>
concept OwnWriter = requires(const T& v) {
  { write_json(v) } -> std::same_as<Json>;
};
template <class T>
concept OwnShape = requires {
  json_shape(std::type_identity<T>{});
};

// Defines R's field list, in the namespace of R: `name` for messages, then the style and the
// fields, each `json::field<&R::member>("key")`.
#define HALVEK_JSON_RECORD(R, name, style, ...)                                                       \
  [[maybe_unused]] const ::halvek::json::Fields<R>& record_fields(std::type_identity<R>) {            \
    static const ::halvek::json::Fields<R> fields{name, ::halvek::json::Style::style, {__VA_ARGS__}}; \
    return fields;                                                                                    \
  }

template <Record R>
const Fields<R>& fields_of() {
  return record_fields(std::type_identity<R>{});
}

template <class T>
std::expected<T, std::string> read_value(const Json& value);
template <class T>
Json write_value(const T& value);
template <class T>
Json take_value(T& value);
template <class T>
void write_text(const T& value, TextWriter& out);
template <Record R>
const Shape& shape_of();

// The key shape of what a field of type T holds (itself, in a list, or optional), or none.
template <class T>
const Shape* nested_shape() {
  using Inner = typename Unwrap<T>::type;
  if constexpr (Record<Inner>)
    return &shape_of<Inner>();
  else if constexpr (OwnShape<Inner>)
    return json_shape(std::type_identity<Inner>{});
  else
    return nullptr;
}

template <class T>
inline constexpr bool kIsSecret = std::is_same_v<typename Unwrap<T>::type, util::SecretString>;

template <auto Member>
struct MemberOf;
template <class R, class T, T R::*M>
struct MemberOf<M> {
  using Record = R;
  using Type = T;
};

template <auto Member>
auto writer() {
  using R = typename MemberOf<Member>::Record;
  using Write = Json (*)(const R&);
  if constexpr (kIsSecret<typename MemberOf<Member>::Type>)
    return Write{nullptr};
  else
    return Write{[](const R& r) { return write_value(r.*Member); }};
}
template <auto Member>
auto taker() {
  using R = typename MemberOf<Member>::Record;
  using Take = Json (*)(R&);
  if constexpr (kIsSecret<typename MemberOf<Member>::Type>)
    return Take{nullptr};
  else
    return Take{[](R& r) { return take_value(r.*Member); }};
}
template <auto Member>
auto texter() {
  using R = typename MemberOf<Member>::Record;
  using Text = void (*)(const R&, TextWriter&);
  if constexpr (kIsSecret<typename MemberOf<Member>::Type>)
    return Text{nullptr};
  else
    return Text{[](const R& r, TextWriter& out) { write_text(r.*Member, out); }};
}

// The field `name` of the record `Member` belongs to.
template <auto Member, Absent A = Absent::Fails>
Field<typename MemberOf<Member>::Record> field(std::string_view name) {
  using R = typename MemberOf<Member>::Record;
  using T = typename MemberOf<Member>::Type;
  return Field<R>{
      name,
      !kIsOptional<T> && A == Absent::Fails,
      A == Absent::Default,
      [](R& r, const Json& v) -> std::optional<std::string> {
        auto x = read_value<T>(v);
        if (!x) return std::move(x).error();
        r.*Member = std::move(*x);
        return std::nullopt;
      },
      writer<Member>(),
      taker<Member>(),
      &nested_shape<T>,
      kIsList<T>,
      texter<Member>(),
  };
}

// The key shape of R for json::parse_record, nested records included.
template <Record R>
const Shape& shape_of() {
  static const Shape shape = [] {
    Shape s;
    const auto& f = fields_of<R>();
    for (const auto& field : f.fields) s.keys.push_back({field.name, field.nested(), field.list});
    s.positional = f.style != Style::Keyed;
    return s;
  }();
  return shape;
}

inline std::string record_name(std::string_view name) { return "struct " + std::string(name); }

// The fields of R from `value` in R's style. The array form starts at `value[offset]`, so that a
// tagged union can keep its tag ahead of the values.
template <Record R>
std::expected<R, std::string> read_fields(const Json& value, std::size_t offset = 0) {
  const Fields<R>& f = fields_of<R>();
  const auto& fields = f.fields;
  R out{};
  if (f.style == Style::AsWritten && value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != it.key()) continue;
        seen[i] = true;
        if (auto error = fields[i].read(out, it.value())) return std::unexpected(std::move(*error));
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].required) return std::unexpected(missing_field(fields[i].name));
    return out;
  }
  if (value.is_object()) {
    for (const auto& field : fields) {
      const auto it = value.find(field.name);
      if (it == value.end()) {
        if (field.required) return std::unexpected(missing_field(field.name));
        continue;
      }
      if (auto error = field.read(out, *it)) return std::unexpected(std::move(*error));
    }
    return out;
  }
  const std::size_t given = value.size() - offset;
  auto too_short = [&] {
    return "invalid length " + std::to_string(given) + ", expected " + record_name(f.name) + " with " +
           std::to_string(fields.size()) + " elements";
  };
  auto too_long = [&] { return "invalid length " + std::to_string(given) + ", expected fewer elements in array"; };
  if (f.style == Style::Positional) {
    if (given < fields.size()) return std::unexpected(too_short());
    if (given > fields.size()) return std::unexpected(too_long());
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= given) {
      if (fields[i].defaulted) continue;
      return std::unexpected(too_short());
    }
    if (auto error = fields[i].read(out, value[offset + i])) return std::unexpected(std::move(*error));
  }
  if (given > fields.size()) return std::unexpected(too_long());
  return out;
}

// A record: an object, or where its style takes one, an array.
template <Record R>
std::expected<R, std::string> read_record(const Json& value) {
  const Fields<R>& f = fields_of<R>();
  if (!value.is_object() && (f.style == Style::Keyed || !value.is_array()))
    return std::unexpected(invalid_type(value, record_name(f.name)));
  return read_fields<R>(value);
}

// A record from JSON text, a key R lists given twice refused (json::parse_record).
template <Record R>
std::expected<R, std::string> parse_record_as(std::string_view text) {
  auto value = parse_record(text, shape_of<R>());
  if (!value) return std::unexpected(std::move(value).error());
  return read_record<R>(*value);
}

// Appends R's fields to the object `j` in list order; `j` holds none of their keys yet.
template <Record R>
void write_fields(Json& j, const R& record) {
  auto& members = j.get_ref<Json::object_t&>();
  for (const auto& field : fields_of<R>().fields)
    if (field.write != nullptr) members.emplace_back(field.name, field.write(record));
}

template <Record R>
Json write_record(const R& record) {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(fields_of<R>().fields.size());
  write_fields(j, record);
  return j;
}

// As write_record, moving the texts and lists out of a record that is spent.
template <Record R>
Json take_record(R&& record) {
  Json j = Json::object();
  auto& members = j.get_ref<Json::object_t&>();
  members.reserve(fields_of<R>().fields.size());
  for (const auto& field : fields_of<R>().fields)
    if (field.take != nullptr) members.emplace_back(field.name, field.take(record));
  return j;
}

// One field value of type T: a record, a type with its own reader, a text (also into a
// SecretString), a boolean, a number, an integer of exactly T, an optional (null gives none) or
// a list (its elements in order; the first failure ends it).
template <class T>
std::expected<T, std::string> read_value(const Json& value) {
  if constexpr (Record<T>)
    return read_record<T>(value);
  else if constexpr (OwnReader<T>)
    return read_json(std::type_identity<T>{}, value);
  else if constexpr (std::is_same_v<T, std::string>)
    return read_string(value);
  else if constexpr (std::is_same_v<T, util::SecretString>) {
    auto text = read_string(value);
    if (!text) return std::unexpected(std::move(text).error());
    return util::SecretString(std::move(*text));
  } else if constexpr (std::is_same_v<T, bool>)
    return read_bool(value);
  else if constexpr (std::is_same_v<T, double>)
    return read_f64(value);
  else if constexpr (std::integral<T>)
    return read_integer<T>(value);
  else if constexpr (kIsOptional<T>) {
    if (value.is_null()) return T{};
    auto r = read_value<typename T::value_type>(value);
    if (!r) return std::unexpected(std::move(r).error());
    return T{std::move(*r)};
  } else {
    static_assert(kIsList<T>, "a value of this type needs its own read_json");
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    T out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto r = read_value<typename T::value_type>(item);
      if (!r) return std::unexpected(std::move(r).error());
      out.push_back(std::move(*r));
    }
    return out;
  }
}

// The writing counterpart: an optional as null or its value, a list as an array, a float that
// is not finite as null. A secret is never written this way: its one writer reveals it itself.
template <class T>
Json write_value(const T& value) {
  if constexpr (Record<T>)
    return write_record(value);
  else if constexpr (OwnWriter<T>)
    return write_json(value);
  else if constexpr (std::is_same_v<T, double>)
    return std::isfinite(value) ? Json(value) : Json(nullptr);
  else if constexpr (kIsOptional<T>)
    return value ? write_value(*value) : Json(nullptr);
  else if constexpr (kIsList<T>) {
    Json j = Json::array();
    j.get_ref<Json::array_t&>().reserve(value.size());
    for (const auto& item : value) j.push_back(write_value(item));
    return j;
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_arithmetic_v<T>,
                  "a value of this type needs its own write_json");
    return Json(value);
  }
}

// R's text as write_record's value would be dumped, written without building the value.
template <Record R>
void write_record_text(const R& record, TextWriter& out) {
  out.raw('{');
  bool first = true;
  for (const auto& field : fields_of<R>().fields) {
    if (field.text == nullptr) continue;
    if (!first) out.raw(',');
    first = false;
    out.text(field.name);
    out.raw(':');
    field.text(record, out);
  }
  out.raw('}');
}

// The text of write_value(value), written without building the value.
template <class T>
void write_text(const T& value, TextWriter& out) {
  if constexpr (Record<T>)
    write_record_text(value, out);
  else if constexpr (OwnWriter<T>)
    out.value(write_json(value));
  else if constexpr (std::is_same_v<T, double>)
    out.real(value);
  else if constexpr (kIsOptional<T>) {
    if (value)
      write_text(*value, out);
    else
      out.null();
  } else if constexpr (kIsList<T>) {
    out.raw('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.raw(',');
      first = false;
      write_text(item, out);
    }
    out.raw(']');
  } else if constexpr (std::is_same_v<T, std::string>)
    out.text(value);
  else if constexpr (std::is_same_v<T, bool>)
    out.boolean(value);
  else if constexpr (std::is_floating_point_v<T>)
    out.value(Json(value));
  else if constexpr (std::is_signed_v<T>)
    out.number(static_cast<std::int64_t>(value));
  else {
    static_assert(std::is_unsigned_v<T>, "a value of this type needs its own write_json");
    out.number(static_cast<std::uint64_t>(value));
  }
}

template <class T>
Json take_value(T& value) {
  if constexpr (std::is_same_v<T, std::string>)
    return Json(std::move(value));
  else
    return write_value(std::as_const(value));
}

}  // namespace halvek::json
