/*
 * Runs restart_process in forked children, so the exec replaces a child and not the test runner,
 * and reads the replacing program's exit status through waitpid.
 */
#include "platform/plugins/restart.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvek::plugins {
namespace {

// Runs restart_process in a child and answers its exit status (-1 when it did not exit).
int restart_in_child(const std::filesystem::path& exe, const std::vector<std::string>& args, int leaked_fd = -1) {
  // The child reaches _exit only if restart_process returned. After a successful exec, the exit
  // status is the new program's.
  const pid_t child = ::fork();
  if (child == 0) {
    // The duplicate descriptor is not close-on-exec, so only restart_process's own marking can
    // keep it out of the shell.
    if (leaked_fd >= 0) ::dup2(::open("/dev/null", O_RDONLY), leaked_fd);  // deliberately not close-on-exec
    auto failed = restart_process(exe, args);
    ::_exit(failed ? 99 : 98);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Restart, ReplacesTheProcessWithTheSavedExecutableAndArguments) {
  // In `sh -c`, `$0` takes the first argument after the script, so exit 7 shows that argv[0]
  // arrives exactly as passed.
  EXPECT_EQ(restart_in_child("/bin/sh", {"halvek", "-c", "test \"$0\" = halvek && exit 7"}), 7);
}

TEST(Restart, PassesNoOpenFilesToTheNewImage) {
  EXPECT_EQ(restart_in_child("/bin/sh", {"sh", "-c", "test -e /proc/self/fd/57 && exit 1; exit 0"}, 57), 0);
  // Only descriptors from 3 upward are marked, so stderr still reaches the new image.
  EXPECT_EQ(restart_in_child("/bin/sh", {"sh", "-c", "test -e /proc/self/fd/2 && exit 5"}), 5);
}

TEST(Restart, ReportsAnExecutableThatCannotRun) {
  auto missing = restart_process("/no/such/halvek", {"halvek"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "restart failed: No such file or directory");
  EXPECT_EQ(restart_process("", {}).error(), "restart failed: the executable path is unknown");
}

TEST(Restart, ReadsItsOwnArguments) {
  auto args = own_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("test"), std::string::npos) << args[0];
}

}  // namespace
}  // namespace halvek::plugins
