#pragma once
// Field values of the records the domains read and write through one field list per record:
// the shared part of their readers and writers.
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"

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

// One field value of type T: a text, a boolean, a number, an integer of exactly T, an optional
// (null gives none) or a list (its elements in order; the first failure ends it). The value
// inside an optional or a list is read by `inner(std::type_identity<U>{}, value)`, so the
// caller's own types can stand there.
template <class T, class Inner>
std::expected<T, std::string> read_field_value(const Json& value, Inner&& inner) {
  if constexpr (std::is_same_v<T, std::string>)
    return read_string(value);
  else if constexpr (std::is_same_v<T, bool>)
    return read_bool(value);
  else if constexpr (std::is_same_v<T, double>)
    return read_f64(value);
  else if constexpr (std::integral<T>)
    return read_integer<T>(value);
  else if constexpr (kIsOptional<T>) {
    if (value.is_null()) return T{};
    auto r = inner(std::type_identity<typename T::value_type>{}, value);
    if (!r) return std::unexpected(std::move(r).error());
    return T{std::move(*r)};
  } else {
    static_assert(kIsList<T>, "a record or enumeration is read by its own reader");
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    T out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto r = inner(std::type_identity<typename T::value_type>{}, item);
      if (!r) return std::unexpected(std::move(r).error());
      out.push_back(std::move(*r));
    }
    return out;
  }
}

// The writing counterpart: an optional as null or its value, a list as an array, each inner
// value by `inner(value)`; a text, boolean or number as itself.
template <class T, class Inner>
Json write_field_value(const T& value, Inner&& inner) {
  if constexpr (kIsOptional<T>) {
    return value ? inner(*value) : Json(nullptr);
  } else if constexpr (kIsList<T>) {
    Json j = Json::array();
    for (const auto& item : value) j.push_back(inner(item));
    return j;
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_arithmetic_v<T>,
                  "a record or enumeration is written by its own writer");
    return Json(value);
  }
}

}  // namespace halvek::json
