/*
 * Start-up wires the shell's builder with its plug-ins and the two command handlers, builds the
 * application context on a dedicated thread, and then hands both to the shell. The seams in
 * StartSeams replace the thread runner, the context builder and the shell run; any seam left empty
 * falls back to the real one. The order matters: the context must exist before the shell runs.
 * Every start-up failure prints one line to standard error and returns 101. run() then ends the
 * process at once with that status.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace halvek {
namespace {

// Returns 0 or the pthread error code itself, since the pthread functions return their error
// rather than setting errno. A failed pthread_attr_setstacksize is carried in rc, so no thread is
// created, but the attributes are still destroyed.
int run_on_pthread(std::size_t stack, const char* name, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return rc;
  int rc = pthread_attr_setstacksize(&attr, stack);
  pthread_t thread{};
  // The thread names itself before the body runs, so the body always sees its name.
  struct Start {
    const char* name;
    std::function<void()> body;
  };
  // The Start record is on the heap because the new thread reads it after this frame could
  // otherwise have moved on. Ownership passes to the thread only once pthread_create succeeds.
  auto* start = new Start{name, std::move(body)};
  if (rc == 0)
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          // The unique_ptr frees the record when the thread function returns, and also when the
          // body throws and the stack unwinds.
          std::unique_ptr<Start> s(static_cast<Start*>(arg));
          pthread_setname_np(pthread_self(), s->name);
          s->body();
          return nullptr;
        },
        start);
  pthread_attr_destroy(&attr);
  // When creation failed, no thread took the record, so it is freed here; that keeps the release
  // at exactly one place on each path.
  if (rc != 0) {
    delete start;
    return rc;
  }
  // Joining makes the call synchronous, which is why start() can capture its locals by reference
  // in the body.
  pthread_join(thread, nullptr);
  return 0;
}

}  // namespace

shell::CommandHandler command_handler(std::span<const CommandSpec> table) {
  // The lambda holds only the span, not a copy of the table, so the table must outlive the
  // handler.
  return [table](Invocation invocation) { return deliver_invocation_in(table, std::move(invocation)); };
}

shell::AtOnceHandler at_once_handler(std::span<const CommandSpec> table) {
  return [table](Invocation& invocation) { return answer_at_once_in(table, invocation); };
}

int start(StartSeams seams) {
  // Each empty seam gets its real default here, so a test sets only the seams it needs to replace.
  if (!seams.run_on_thread) seams.run_on_thread = run_on_pthread;
  if (!seams.build_context) seams.build_context = app::generate_context;
  if (!seams.run_shell)
    seams.run_shell = [](shell::Builder&& builder, context::Context&& context) {
      return std::move(builder).run(std::move(context), shell::options_from_command_line());
    };

  shell::Builder builder;
  builder.plugin(shell::make_updater_plugin())
      .plugin(shell::make_process_plugin())
      .plugin(shell::make_dialog_plugin())
      .plugin(shell::make_store_plugin())
      .plugin(shell::make_opener_plugin())
      .plugin(shell::make_fs_plugin());
  builder.invoke_handler(command_handler(command_table()));
  builder.at_once_handler(at_once_handler(command_table()));

  std::optional<context::Context> context;
  std::string failure;
  // The body captures context and failure by reference; both are filled before run_on_thread
  // returns, because the runner joins the thread. An exception is turned into text so that it
  // never escapes the thread.
  const int rc = seams.run_on_thread(kContextThreadStack, "create-context", [&] {
    try {
      context = seams.build_context();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
  });
  // A thread that was never created also leaves context empty, so this check comes first to report
  // the right cause.
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(rc), rc);
    return 101;
  }
  if (!context) {
    std::fprintf(stderr, "error: the generated application context failed during its creation: %s\n", failure.c_str());
    return 101;
  }

  // The builder and the context are moved into the shell, which owns them from here on.
  auto status = seams.run_shell(std::move(builder), std::move(*context));
  if (!status) {
    std::fprintf(stderr, "error while running the window shell: %s\n", status.error().c_str());
    return 101;
  }
  return *status;
}

void run() {
  const int status = start();
  // Spawned commands still running are abandoned with the process: no static destructor may
  // run under their feet.
  std::fflush(nullptr);
  // std::_Exit skips static destructors and atexit handlers, and it does not flush stdio. The
  // fflush(nullptr) above is therefore what gets buffered output out.
  std::_Exit(status);
}

}  // namespace halvek
