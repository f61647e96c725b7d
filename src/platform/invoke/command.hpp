#pragma once
// The invocation contract between the shell and the command bodies: what a body sees (its
// arguments, read by key, and the application handle for events and the shell's store) and how
// one invocation is run over a table. Bodies answer a JSON value or one error text.
#include <concepts>
#include <cstddef>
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

// One argument a body read: its key ("key?" when read as optional) and the reader's kind
// ("text", "number", "u8" … "u64", "any", "record").
struct ArgRead {
  std::string key;
  std::string kind;
  bool operator==(const ArgRead&) const = default;
};

// Reads a command's arguments by exact key. Every failure is already the full text
// "invalid args `key` for command `name`: ...".
class Args {
 public:
  // With `text`, a key the command reads that is given twice there, or a repeat inside its value,
  // fails with "duplicate field `k`"; a record given with its shape is held to the shape's rules
  // instead (json::parse_record), every other value to json::parse's. Of the failures of one
  // argument the one met first in the text wins: a wrong first value comes before its key's
  // repeat, a wrong field before a repeat that follows it.
  // With `log`, every read is also noted there, in order (whatever it answers).
  Args(std::string_view command, const std::optional<Json>& args, std::optional<std::string_view> text = std::nullopt,
       std::vector<ArgRead>* log = nullptr)
      : command_(command), args_(args), text_(text), log_(log) {}

  std::string_view command() const { return command_; }

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> opt_text(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  // Any JSON value, null included; only a missing key fails.
  std::expected<Json, std::string> any(std::string_view key) const;

  template <std::integral T>
  std::expected<T, std::string> integer(std::string_view key) const {
    note(key, false, integer_kind<T>());
    HALVEK_TRY(v, lookup(key));
    return finish(key, json::read_integer<T>(v.get()), v.repeated);
  }
  template <std::integral T>
  std::expected<std::optional<T>, std::string> opt_integer(std::string_view key) const {
    note(key, true, integer_kind<T>());
    HALVEK_TRY(v, lookup_optional(key));
    if (!v) return std::optional<T>{};
    if (v->get().is_null()) return finish(key, std::expected<std::optional<T>, std::string>(), v->repeated);
    auto r = json::read_integer<T>(v->get());
    if (!r) return std::unexpected(invalid(key, r.error()));
    return finish(key, std::expected<std::optional<T>, std::string>(*r), v->repeated);
  }
  // A record: `parse(const Json&) -> std::expected<T, std::string>` with the reader's message.
  // `shape`: the keys the reader takes, for the repeats it refuses (else: every repeat).
  template <class Parse>
  auto record(std::string_view key, Parse parse, const json::Shape* shape = nullptr) const
      -> std::expected<typename std::invoke_result_t<Parse, const Json&>::value_type, std::string> {
    note(key, false, "record");
    HALVEK_TRY(v, lookup(key));
    return read_record(key, v, parse, shape);
  }
  template <class Parse>
  auto opt_record(std::string_view key, Parse parse, const json::Shape* shape = nullptr) const
      -> std::expected<std::optional<typename std::invoke_result_t<Parse, const Json&>::value_type>, std::string> {
    using T = typename std::invoke_result_t<Parse, const Json&>::value_type;
    note(key, true, "record");
    HALVEK_TRY(v, lookup_optional(key));
    if (!v) return std::optional<T>{};
    if (v->get().is_null()) return finish(key, std::expected<std::optional<T>, std::string>(), v->repeated);
    HALVEK_TRY(r, read_record(key, *v, parse, shape));
    return std::optional<T>{std::move(r)};
  }

  // "invalid args `key` for command `name`: detail"
  std::string invalid(std::string_view key, std::string_view detail) const;

 private:
  // An argument's value: the first one given when the text repeats its key, else the value.
  struct Value {
    const Json* last = nullptr;
    std::optional<Json> first;
    bool repeated = false;
    std::optional<std::string_view> text;  // the first value's text, when the arguments came as text
    const Json& get() const { return first ? *first : *last; }
  };
  std::expected<Value, std::string> lookup(std::string_view key) const;
  // None when the key is missing.
  std::expected<std::optional<Value>, std::string> lookup_optional(std::string_view key) const;

  template <std::integral T>
  static std::string integer_kind() {
    return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  }
  void note(std::string_view key, bool optional, std::string kind) const {
    if (log_ != nullptr) log_->push_back({std::string(key) + (optional ? "?" : ""), std::move(kind)});
  }

  // The value's own failure, else the key's repeat, else the value.
  template <class T>
  std::expected<T, std::string> finish(std::string_view key, std::expected<T, std::string> read, bool repeated) const {
    if (!read) return std::unexpected(invalid(key, read.error()));
    if (repeated) return std::unexpected(invalid(key, json::duplicate_field(key)));
    return read;
  }
  template <class Parse>
  auto read_record(std::string_view key, const Value& v, Parse& parse, const json::Shape* shape) const
      -> std::expected<typename std::invoke_result_t<Parse, const Json&>::value_type, std::string> {
    using T = typename std::invoke_result_t<Parse, const Json&>::value_type;
    if (!v.text) return finish(key, std::expected<T, std::string>(parse(v.get())), v.repeated);
    auto given = json::parse_record_text(*v.text, shape);
    if (!given) return std::unexpected(invalid(key, given.error()));
    if (!given->repeat.empty()) {
      // A failure in the fields ahead of the repeat is met first.
      auto before = parse(given->before_repeat);
      if (!before && !json::cut_short(before.error())) return std::unexpected(invalid(key, before.error()));
      return std::unexpected(invalid(key, given->repeat));
    }
    return finish(key, std::expected<T, std::string>(parse(given->value)), v.repeated);
  }

  std::string_view command_;
  const std::optional<Json>& args_;
  std::optional<std::string_view> text_;
  std::vector<ArgRead>* log_;
};

struct CommandContext {
  std::string_view name;
  Args args;
  std::shared_ptr<AppHandle> app;
};

using CommandBody = Answer (*)(CommandContext&);
enum class RunMode { Immediate, Spawned };

// What an immediate command's calls wait on besides each other (the endpoint it queries, say):
// calls with different keys never share a lane. Any thread. An immediate command without one
// waits on nothing and may be answered on the thread that delivers it (answer_at_once_in).
using LaneKey = std::string (*)();

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  CommandBody body;
  LaneKey lane_key = nullptr;
};

// The lane an immediate command's call is posted on now: its name, then " " and its lane key
// when it has one.
std::string lane_of(const CommandSpec& spec);

// Handles one invocation over `table`: false (and no answer) when the name is not in it;
// otherwise exactly one answer goes out, also when the body throws. Spawned commands run on
// the runtime.
bool handle_invocation_in(std::span<const CommandSpec> table, Invocation invocation);

// Threads per immediate command name: enough for a page's balance queries to be in flight at
// once over kept connections, few enough for any endpoint to serve.
inline constexpr std::size_t kImmediateWidth = 64;

// Hands one invocation over `table` to a thread and returns at once: false (and no answer) when
// the name is not in it. Spawned commands go to the runtime, immediate ones to the runtime lane
// `lane_of` names, which runs them in the order delivered on at most kImmediateWidth threads, so
// a blocking one (a balance query waits up to 30 s) holds back only calls of its own lane
// beyond the width.
bool deliver_invocation_in(std::span<const CommandSpec> table, Invocation invocation);

// Runs `invocation` to its answer on the calling thread when it names an immediate command that
// waits on nothing (no lane key) and returns true; otherwise returns false and leaves the
// invocation as it was, for deliver_invocation_in.
bool answer_at_once_in(std::span<const CommandSpec> table, Invocation& invocation);

// Arguments that came as JSON text: `args` keeps the last value of a key given twice, and the
// text goes along for the argument reader. Fails with the parser's message.
std::expected<void, std::string> set_args_text(Invocation& invocation, std::string_view text);

// Zeroes every string inside `value` (and text already written, json::written) in place; the
// copies of secrets that pass through requests and answers are wiped so before they are freed.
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
std::string error_text(const E& e) {
  return e.text();
}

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

}  // namespace halvek
