/*
 * Tests halvek::start through StartSeams. The context must be built on a named thread with an 8
 * MiB stack and then handed to the shell. Failures in creating the thread, building the context or
 * running the shell must each print their message on standard error and give status 101.
 */
#include "lib/run.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <stdexcept>

namespace {

using halvek::StartSeams;

std::expected<int, std::string> shell_exits_zero(halvek::shell::Builder&&, halvek::app::Context&&) { return 0; }

TEST(Start, ContextIsBuiltOnANamedThreadWithAn8MiBStackAndHandedToTheShell) {
  std::size_t stack = 0;
  std::string name;
  bool other_thread = false;
  const pthread_t main_thread = pthread_self();
  StartSeams seams;
  seams.build_context = [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // 16 bytes, because a Linux thread name holds at most 15 characters plus the terminating null.
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    other_thread = !pthread_equal(pthread_self(), main_thread);
    return halvek::app::generate_context();
  };
  std::string handed_version;
  seams.run_shell = [&](halvek::shell::Builder&&, halvek::app::Context&& ctx) -> std::expected<int, std::string> {
    handed_version = ctx.config.version;
    return 0;
  };
  EXPECT_EQ(halvek::start(seams), 0);
  EXPECT_TRUE(other_thread);
  // The stack size may be rounded up, so any value from 8 MiB up to, but not including, 9 MiB
  // passes.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_LT(stack, 9u * 1024 * 1024);
  EXPECT_EQ(name, "create-context");
  // The version must be the one from the context built on the other thread, which shows the
  // context reached the shell.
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
    // The seam returns an error number instead of creating a thread; start prints its text and
    // number.
    s.run_on_thread = [](std::size_t, const char*, std::function<void()>) { return EAGAIN; };
    s.run_shell = shell_exits_zero;
    cases.push_back(
        {"thread", s, "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n"});
  }
  {
    StartSeams s;
    s.build_context = []() -> halvek::app::Context { throw std::runtime_error("out of luck"); };
    s.run_shell = shell_exits_zero;
    cases.push_back(
        {"context", s, "error: the generated application context failed during its creation: out of luck\n"});
  }
  {
    StartSeams s;
    s.run_shell = [](halvek::shell::Builder&&, halvek::app::Context&&) -> std::expected<int, std::string> {
      return std::unexpected(std::string("cannot open the display"));
    };
    cases.push_back({"shell", s, "error while running the window shell: cannot open the display\n"});
  }
  for (auto& c : cases) {
    testing::internal::CaptureStderr();
    const int status = halvek::start(c.seams);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(status, 101) << c.what;
  }
}

TEST(Start, ShellNotReachedWhenTheContextFails) {
  bool shell_ran = false;
  StartSeams s;
  // Throws an int, not a std::exception, so start must catch any exception type, skip the shell
  // and still return 101.
  s.build_context = []() -> halvek::app::Context { throw 42; };
  s.run_shell = [&](halvek::shell::Builder&&, halvek::app::Context&&) -> std::expected<int, std::string> {
    shell_ran = true;
    return 0;
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(halvek::start(s), 101);
  // Read only to end the capture and keep the message out of the test output.
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell_ran);
}

}  // namespace
