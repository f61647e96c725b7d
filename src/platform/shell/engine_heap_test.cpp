/*
 * Runs a separate probe program under a chosen environment and compares what its libraries saw at
 * start with what its main saw. run_probe spawns the probe with exactly the given entries and
 * reads its standard output through a pipe until EOF. It splits that output at a "--" line: the
 * part before is the library-start view, the rest is main's view. Each view is one entry per line,
 * the form that lines() builds for the expected values. The cases cover each way
 * lend_environment_entry picks a slot or leaves the environment alone.
 */
#include "platform/shell/engine_heap.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/util/secret.hpp"

namespace {

struct Seen {
  std::string at_library_start;
  std::string in_main;
};

// Runs the probe with exactly `env`; what its libraries started with and what main goes on with.
Seen run_probe(std::vector<std::string> env) {
  const std::string probe = std::string(HALVEK_BINARY_DIR) + "/halvek_engine_heap_probe";
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(probe.c_str()), nullptr};
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed, or the read loop below would never see EOF
  // after the probe exits.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto split = text.find("--\n");
  // Without the separator, all output counts as the library-start view and main's view is empty,
  // so the comparison shows the mismatch.
  if (split == std::string::npos) return {text, ""};
  return {text.substr(0, split), text.substr(split + 3)};
}

std::string lines(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) out += e + "\n";
  return out;
}

// The libraries start with the engine's switch in the place of one entry (the shell's "_", which
// no library reads, else the last); main goes on with exactly the given environment.
TEST(EngineHeap, TheLibrariesStartWithTheEngineOnTheCHeapAndMainWithTheGivenEnvironment) {
  if (!halvek::util::wipe_freed_heap_blocks()) GTEST_SKIP() << "a sanitizer's heap: the engine keeps its own";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> at_library_start;
  };
  // The first case replaces "_" even though it is not the last entry; in the last case an existing
  // Malloc entry leaves everything as given.
  const Case cases[] = {
      {"the shell's _", {"A=1", "_=/usr/bin/halvek", "B=2"}, {"A=1", "Malloc=1", "B=2"}},
      {"no shell variable", {"A=1", "DISPLAY=:9"}, {"A=1", "Malloc=1"}},
      {"one variable", {"DISPLAY=:9"}, {"Malloc=1"}},
      {"an empty environment: nothing to lend", {}, {}},
      {"the engine's heap chosen by the user", {"Malloc=0", "_=/usr/bin/halvek"}, {"Malloc=0", "_=/usr/bin/halvek"}},
  };
  for (const auto& c : cases) {
    const Seen seen = run_probe(c.env);
    EXPECT_EQ(seen.at_library_start, lines(c.at_library_start)) << c.name;
    // In every case main must see exactly the given entries, with the lent slot restored to its
    // original entry.
    EXPECT_EQ(seen.in_main, lines(c.env)) << c.name;
  }
}

}  // namespace
