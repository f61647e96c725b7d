#pragma once
// The invocation contract between the shell and the command bodies: what a body sees (its
// arguments, read by key, and the application handle for events and the shell's store) and how
// one invocation is run over a table. Bodies answer a JSON value or one error text.
#include <concepts>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/store/store.hpp"
#include "platform/util/try.hpp"

namespace halvek {

using json::Json;
using Answer = std::expected<Json, std::string>;

// The application handle. `emit` may be called from any thread; a failure to emit is ignored.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // The shell's key-value store file of this name ("store.json").
  virtual std::expected<std::shared_ptr<store::Store>, std::string> store(const std::string& name) = 0;
};

// One invocation as the shell delivers it. `args` is empty when the page sent raw bytes.
struct Invocation {
  std::string name;
  std::optional<Json> args;
  std::shared_ptr<AppHandle> app;
  // Called exactly once, from any thread.
  std::function<void(Answer)> respond;
  // The text `args` was read from, when it came as text: a key given twice inside it kept its
  // last value in `args`, and the argument reader refuses it from this text.
  std::optional<std::string> args_text;
};

// Reads a command's arguments by exact key. Every failure is already the full text
// "invalid args `key` for command `name`: ...".
class Args {
 public:
  // With `text`, a key the command reads that is given twice there, or a repeat inside its value,
  // fails with "duplicate field `k`"; a record given with its shape is held to the shape's rules
  // instead (json::parse_record), every other value to json::parse's.
  Args(std::string_view command, const std::optional<Json>& args, std::optional<std::string_view> text = std::nullopt)
      : command_(command), args_(args), text_(text) {}

  std::string_view command() const { return command_; }

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> opt_text(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  // Any JSON value, null included; only a missing key fails.
  std::expected<Json, std::string> any(std::string_view key) const;

  template <std::integral T>
  std::expected<T, std::string> integer(std::string_view key) const {
    HALVEK_TRY(v, lookup(key));
    auto r = json::read_integer<T>(*v);
    if (!r) return std::unexpected(invalid(key, r.error()));
    return *r;
  }
  template <std::integral T>
  std::expected<std::optional<T>, std::string> opt_integer(std::string_view key) const {
    HALVEK_TRY(v, lookup_optional(key));
    if (v == nullptr) return std::optional<T>{};
    auto r = json::read_integer<T>(*v);
    if (!r) return std::unexpected(invalid(key, r.error()));
    return std::optional<T>{*r};
  }
  // A record: `parse(const Json&) -> std::expected<T, std::string>` with the reader's message.
  // `shape`: the keys the reader takes, for the repeats it refuses (else: every repeat).
  template <class Parse>
  auto record(std::string_view key, Parse parse, const json::Shape* shape = nullptr) const
      -> std::expected<typename std::invoke_result_t<Parse, const Json&>::value_type, std::string> {
    HALVEK_TRY(v, lookup(key));
    if (auto checked = check_text(key, shape); !checked) return std::unexpected(std::move(checked).error());
    auto r = parse(*v);
    if (!r) return std::unexpected(invalid(key, r.error()));
    return std::move(*r);
  }
  template <class Parse>
  auto opt_record(std::string_view key, Parse parse, const json::Shape* shape = nullptr) const
      -> std::expected<std::optional<typename std::invoke_result_t<Parse, const Json&>::value_type>, std::string> {
    using T = typename std::invoke_result_t<Parse, const Json&>::value_type;
    HALVEK_TRY(v, lookup_optional(key));
    if (v == nullptr) return std::optional<T>{};
    if (auto checked = check_text(key, shape); !checked) return std::unexpected(std::move(checked).error());
    auto r = parse(*v);
    if (!r) return std::unexpected(invalid(key, r.error()));
    return std::optional<T>{std::move(*r)};
  }

  // "invalid args `key` for command `name`: detail"
  std::string invalid(std::string_view key, std::string_view detail) const;

 private:
  std::expected<const Json*, std::string> lookup(std::string_view key) const;
  // nullptr when the key is missing or null.
  std::expected<const Json*, std::string> lookup_optional(std::string_view key) const;
  // The text of `key`'s value, refusing the key given twice; none without a text.
  std::expected<std::optional<std::string_view>, std::string> value_text(std::string_view key) const;
  // The repeats inside `key`'s value: by `shape` when given, else all of them.
  std::expected<void, std::string> check_text(std::string_view key, const json::Shape* shape) const;

  std::string_view command_;
  const std::optional<Json>& args_;
  std::optional<std::string_view> text_;
};

struct CommandContext {
  std::string_view name;
  Args args;
  std::shared_ptr<AppHandle> app;
};

using CommandBody = Answer (*)(CommandContext&);
enum class RunMode { Immediate, Spawned };

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  CommandBody body;
};

// Handles one invocation over `table`: false (and no answer) when the name is not in it;
// otherwise exactly one answer goes out, also when the body throws. Spawned commands run on
// the runtime.
bool handle_invocation_in(std::span<const CommandSpec> table, Invocation invocation);

// Arguments that came as JSON text: `args` keeps the last value of a key given twice, and the
// text goes along for the argument reader. Fails with the parser's message.
std::expected<void, std::string> set_args_text(Invocation& invocation, std::string_view text);

// Zeroes every string inside `value` in place; the copies of secrets that pass through requests
// and answers are wiped so before they are freed.
void wipe_texts(Json& value) noexcept;
void wipe_texts(Answer& answer) noexcept;

// The text the shell answers for names the table does not handle.
std::string command_not_found(std::string_view name);

// Body helpers: turn a domain result into an answer.
template <class E>
concept ErrorWithText = requires(const E& e) {
  { e.text() } -> std::convertible_to<std::string>;
};

inline std::string error_text(const std::string& e) { return e; }
template <ErrorWithText E>
std::string error_text(const E& e) { return e.text(); }

namespace detail {
template <class T>
struct is_record_list : std::false_type {};
template <class T, class A>
struct is_record_list<std::vector<T, A>> : std::bool_constant<!std::is_same_v<T, bool>> {};
}  // namespace detail

template <class T, class E>
Answer to_answer(std::expected<T, E>&& r) {
  if (!r) return std::unexpected(error_text(r.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else if constexpr (detail::is_record_list<T>::value) {
    // The library would copy every element of a list; a large answer moves them instead.
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(r->size());
    for (auto& item : *r) items.emplace_back(std::move(item));
    return out;
  } else {
    return Json(std::move(*r));
  }
}

// A body that later work fills in.
Answer not_implemented(std::string_view name);

}  // namespace halvek
