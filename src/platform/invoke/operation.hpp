#pragma once
// The progress of a command that runs through stages: one event name, each stage sent as its
// word ("starting" … "done", "error" on failure) or as a record, and the long operation run on
// the blocking pool. The only sender of the commands' events; failures to emit are ignored. Any
// thread.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/invoke/command.hpp"
#include "platform/runtime/runtime.hpp"

namespace halvek {

class OperationFrame {
 public:
  // Without an application handle the frame emits nothing and still runs operations.
  OperationFrame(AppHandle* app, std::string_view event) : app_(app), event_(event) {}

  void emit(std::string_view stage) const;
  // Sends `payload` as it is, for events whose payload is a record.
  void send(const Json& payload) const;
  // Emits "error" and hands back the text.
  std::string fail(std::string text) const;

  // Runs `op` (answering std::expected<T, E>, E a text or an error value with text()) as one
  // blocking task and waits for it. Its error emits "error"; a task that could not be joined
  // answers the runtime's text without a stage.
  template <class Op>
  auto run(Op op) const -> std::expected<typename std::invoke_result_t<Op>::value_type, std::string> {
    auto joined = runtime::spawn_blocking(std::move(op)).join();
    if (!joined) return std::unexpected(std::move(joined).error().text);
    if (!*joined) return std::unexpected(fail(error_text(std::move(*joined).error())));
    if constexpr (std::is_void_v<typename std::invoke_result_t<Op>::value_type>)
      return {};
    else
      return std::move(**joined);
  }

 private:
  template <class E>
  static std::string error_text(E&& error) {
    if constexpr (std::is_convertible_v<E, std::string>)
      return std::string(std::forward<E>(error));
    else
      return error.text();
  }

  AppHandle* app_;
  std::string_view event_;
};

}  // namespace halvek
