/*
 * Tests start-up through its seams and the two command handlers, with no real window. The start
 * tests replace the shell with a lambda and check which thread built the context, its stack size
 * and name, and the exact stderr text and status 101 for each failure. The handler tests use small
 * command tables. Blocking commands wait on a global gate that the test opens, and a Page records
 * events and answers in one main-thread queue. This shows their order and that a blocked command
 * holds back no other invocation.
 */
#include "lib/run.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "lib/command.hpp"
#include "platform/shell/dispatcher.hpp"
#include "platform/shell/main_queue.hpp"

namespace {

using halvek::Answer;
using halvek::CommandContext;
using halvek::CommandSpec;
using halvek::Invocation;
using halvek::Json;
using halvek::StartSeams;
using enum halvek::RunMode;

// A shell seam that succeeds at once, for cases where only an earlier step is meant to fail.
std::expected<int, std::string> shell_exits_zero(halvek::shell::Builder&&, halvek::context::Context&&) { return 0; }

TEST(Start, ContextIsBuiltOnANamedThreadWithAn8MiBStackAndHandedToTheShell) {
  std::size_t stack = 0;
  std::string name;
  bool other_thread = false;
  const pthread_t main_thread = pthread_self();
  StartSeams seams;
  seams.build_context = [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    // pthread_getattr_np reports the actual stack size of the running thread. That size may be
    // rounded up from the request, hence the range checks below rather than equality.
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    // Set inside the builder, so it reports the thread that build_context actually ran on.
    other_thread = !pthread_equal(pthread_self(), main_thread);
    return halvek::app::generate_context();
  };
  std::string handed_version;
  seams.run_shell = [&](halvek::shell::Builder&&, halvek::context::Context&& ctx) -> std::expected<int, std::string> {
    // Reading a field of the handed context shows that the context built on the other thread is
    // the one the shell receives.
    handed_version = ctx.config.version;
    return 0;
  };
  EXPECT_EQ(halvek::start(seams), 0);
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_LT(stack, 9u * 1024 * 1024);
  EXPECT_EQ(name, "create-context");
  EXPECT_EQ(handed_version, "2026.1.13");
}

struct FailureCase {
  const char* what;
  StartSeams seams;
  std::string message;
};

TEST(Start, FailuresExit101WithTheirMessage) {
  std::vector<FailureCase> cases;
  {
    StartSeams s;
    // EAGAIN stands in for a failed thread creation; the expected text is whatever strerror gives
    // for it, with its number.
    s.run_on_thread = [](std::size_t, const char*, std::function<void()>) { return EAGAIN; };
    s.run_shell = shell_exits_zero;
    cases.push_back(
        {"thread", s, "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n"});
  }
  {
    StartSeams s;
    // A std::exception reaches the message through what().
    s.build_context = []() -> halvek::context::Context { throw std::runtime_error("out of luck"); };
    s.run_shell = shell_exits_zero;
    cases.push_back(
        {"context", s, "error: the generated application context failed during its creation: out of luck\n"});
  }
  {
    StartSeams s;
    s.run_shell = [](halvek::shell::Builder&&, halvek::context::Context&&) -> std::expected<int, std::string> {
      return std::unexpected(std::string("cannot open the display"));
    };
    // Here the context builds normally and only the shell reports an error.
    cases.push_back({"shell", s, "error while running the window shell: cannot open the display\n"});
  }
  for (auto& c : cases) {
    // Each case captures stderr separately, so each message is compared whole, newline included.
    testing::internal::CaptureStderr();
    const int status = halvek::start(c.seams);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(status, 101) << c.what;
  }
}

TEST(Start, ShellNotReachedWhenTheContextFails) {
  bool shell_ran = false;
  StartSeams s;
  // A thrown int is not a std::exception, so it goes through catch (...); the shell seam must
  // still not run.
  s.build_context = []() -> halvek::context::Context { throw 42; };
  s.run_shell = [&](halvek::shell::Builder&&, halvek::context::Context&&) -> std::expected<int, std::string> {
    shell_ran = true;
    return 0;
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(halvek::start(s), 101);
  // The captured text is discarded; it is read only to end the capture.
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell_ran);
}

// Immediate commands that wait until the test opens the gate, as a balance query waits on an
// endpoint that does not answer.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
};
// The gate is global because the commands in kTable are plain functions with no state of their
// own. waiting counts how many blocking commands have reached the wait.
Gate gate;

// The flag is set under the mutex, and the notification comes after the lock is released.
void open_gate() {
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
}

Answer blocking(CommandContext& ctx) {
  // The event is emitted before the command waits, so its progress reaches the page while the
  // answer is still held back.
  ctx.app->emit("blocking-progress", Json("waiting"));
  std::unique_lock lock(gate.mutex);
  // waiting is counted under the lock, and each arrival notifies, so the test can wait until all
  // blocking commands are inside at the same time.
  ++gate.waiting;
  gate.changed.notify_all();
  gate.changed.wait(lock, [] { return gate.open; });
  return Json("late");
}
Answer quick(CommandContext&) { return Json("quick"); }

constexpr CommandSpec kTable[] = {
    {"blocking", Immediate, blocking}, {"quick_immediate", Immediate, quick}, {"quick_spawned", Spawned, quick}};

// Events and answers in the order the page would see them: both through one main-thread FIFO.
struct Page final : halvek::AppHandle {
  // The wake callback does nothing because the test thread drains the queue itself.
  halvek::shell::MainQueue queue{[] {}};
  std::vector<std::string> seen;  // drained on the test thread only
  void emit(std::string_view event, const Json&) override {
    // Events and answers are both posted to the same FIFO, so seen keeps the order in which they
    // were produced.
    queue.post([this, e = std::string(event)] { seen.push_back("event " + e); });
  }
  std::expected<std::shared_ptr<halvek::store::Store>, std::string> store(const std::string&) override {
    return std::unexpected(std::string("no store in this test"));
  }
  std::function<void(Answer)> respond(std::string name) {
    return [this, name](Answer a) {
      // Each answer is recorded as "<name> <json>" on success or "<name> <error>" on failure, for
      // example quick_immediate "quick".
      queue.post([this, name, a] { seen.push_back(name + " " + (a ? a->dump() : a.error())); });
    };
  }
  std::size_t count(std::string_view prefix) const {
    // Used to count by prefix. "quick" matches both quick answers, while "blocking " with its
    // trailing space matches answers but not the "event blocking-progress" lines.
    return static_cast<std::size_t>(
        std::count_if(seen.begin(), seen.end(), [&](const std::string& s) { return s.starts_with(prefix); }));
  }
  // Drains until `done` holds; a generous bound only turns a hang into a failure.
  bool drain_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      // The queue is drained after each short sleep, and done is checked again before the next
      // round.
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      queue.drain();
    }
    return true;
  }
};

TEST(CommandHandler, AnImmediateCommandThatBlocksDelaysNoOtherInvocation) {
  auto page = std::make_shared<Page>();
  halvek::shell::Dispatcher dispatcher(halvek::command_handler(kTable));
  // Opened before the dispatcher joins, also when an assertion ends the test early.
  struct OpenAtExit {
    // The guard is declared after the dispatcher, so it is destroyed first. Otherwise the
    // dispatcher would join on blocking commands that never return.
    ~OpenAtExit() { open_gate(); }
  } open_at_exit;
  auto submit = [&](std::string name) {
    dispatcher.submit(Invocation{name, Json::object(), page, page->respond(name)});
  };
  // Four blocking commands are submitted first, so the three later invocations can only be
  // answered if none of them waits behind a blocked command.
  for (int i = 0; i < 4; ++i) submit("blocking");
  submit("quick_immediate");
  submit("quick_spawned");
  submit("no_such_command");

  // Success needs both quick answers and the unknown-command answer while all four blocking
  // commands still wait.
  ASSERT_TRUE(page->drain_until([&] { return page->count("quick") == 2 && page->count("no_such_command") == 1; }));
  {
    std::unique_lock lock(gate.mutex);
    // Reaching four waiters shows that the four blocking commands run at the same time rather than
    // one after another.
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(60), [] { return gate.waiting == 4; }))
        << "every blocking command runs at once";
  }
  page->queue.drain();
  // No blocking answer may exist yet: the gate is still closed.
  EXPECT_EQ(page->count("blocking "), 0u);
  EXPECT_EQ(page->count("event blocking-progress"), 4u);
  EXPECT_NE(std::find(page->seen.begin(), page->seen.end(), R"(quick_immediate "quick")"), page->seen.end());
  EXPECT_NE(std::find(page->seen.begin(), page->seen.end(), R"(quick_spawned "quick")"), page->seen.end());
  EXPECT_NE(std::find(page->seen.begin(), page->seen.end(), "no_such_command Command no_such_command not found"),
            page->seen.end());

  open_gate();
  ASSERT_TRUE(page->drain_until([&] { return page->count("blocking ") == 4; }));
  EXPECT_EQ(page->count(R"(blocking "late")"), 4u);
  // Each command's event reaches the page before its answer.
  const auto first_answer = std::find(page->seen.begin(), page->seen.end(), R"(blocking "late")");
  // All four progress events come before the first late answer, so no answer overtook its event.
  EXPECT_EQ(std::count(page->seen.begin(), first_answer, "event blocking-progress"), 4);
}

// A command with a lane is one that waits on something, here named "endpoint".
std::string lane() { return "endpoint"; }
// The three entries cover one of each kind: immediate with no lane, immediate with a lane, and
// spawned.
constexpr CommandSpec kAtOnceTable[] = {
    {"now", Immediate, quick}, {"waits_on_endpoint", Immediate, quick, lane}, {"spawned", Spawned, quick}};

TEST(CommandHandler, OnlyImmediateCommandsThatWaitOnNothingAreAnsweredOnTheCaller) {
  const auto at_once = halvek::at_once_handler(kAtOnceTable);
  const std::pair<const char*, bool> cases[] = {
      {"now", true}, {"waits_on_endpoint", false}, {"spawned", false}, {"no_such_command", false}};
  for (const auto& [name, answered_here] : cases) {
    std::optional<Answer> answer;
    std::thread::id answered_on;
    // A null app is enough, since quick never touches it.
    Invocation inv{name, Json::object(), nullptr, [&](Answer a) {
                     answer = std::move(a);
                     answered_on = std::this_thread::get_id();
                   }};
    // at_once returns whether it answered; only "now" is answered, synchronously and on this
    // thread.
    EXPECT_EQ(at_once(inv), answered_here) << name;
    EXPECT_EQ(answer.has_value(), answered_here) << name;
    if (answered_here) {
      EXPECT_EQ(answered_on, std::this_thread::get_id());
      EXPECT_EQ(*answer, Json("quick"));
    } else {
      // A refused invocation keeps its name and callback, so the dispatcher can still deliver it.
      EXPECT_EQ(inv.name, name) << "left whole for the dispatcher";
      EXPECT_TRUE(inv.respond);
    }
  }
  // The program's own: logout answers at once, a balance query still goes to its lane.
  const auto program = halvek::at_once_handler(halvek::command_table());
  // The real command table is checked the same way: logout is answered here, and the balance query
  // goes on to the dispatcher.
  for (const auto& [name, answered_here] : {std::pair{"logout", true}, std::pair{"get_sol_balance_cmd", false}}) {
    bool answered = false;
    Invocation inv{name, Json::object(), nullptr, [&](Answer) { answered = true; }};
    EXPECT_EQ(program(inv), answered_here) << name;
    EXPECT_EQ(answered, answered_here) << name;
  }
}

}  // namespace
