#pragma once
// Start-up: the shell's builder with its six plug-ins, the command table, the generated context
// built on a thread of its own with an 8 MiB stack, then the shell, whose loop owns the process.
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "app/context.hpp"
#include "lib/command.hpp"
#include "platform/shell/shell.hpp"

namespace halvek {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The shell's entry into `table` (which must outlive every command): deliver_invocation_in, so
// an immediate command that blocks (a balance query waits up to 30 s) never holds back the
// delivery of another invocation.
shell::CommandHandler command_handler(std::span<const CommandSpec> table);
// Answered on the main thread itself: the immediate commands that wait on nothing
// (answer_at_once_in); every other invocation goes on to command_handler.
shell::AtOnceHandler at_once_handler(std::span<const CommandSpec> table);

// What the outside world decides at start-up; the defaults are the real ones.
struct StartSeams {
  // Runs `body` on a new thread with this stack size and name and waits for it; 0, or the
  // errno of the failed thread creation.
  std::function<int(std::size_t stack, const char* name, std::function<void()> body)> run_on_thread;
  std::function<context::Context()> build_context;
  std::function<std::expected<int, std::string>(shell::Builder&&, context::Context&&)> run_shell;
};

// Runs start-up and returns the exit status: 0 after the window closed, 101 when start-up
// failed (with its message on standard error).
int start(StartSeams seams = {});

// start(), then ends the process with its status. Does not return.
[[noreturn]] void run();

}  // namespace halvek
