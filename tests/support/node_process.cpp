/*
 * Launches node scripts from the peers directory with their standard input and output on pipes. A
 * script either runs to completion through run_node or stays alive as a NodeProcess. Both paths
 * share start(), which spawns the program and hands back the parent's ends of the pipes. A
 * NodeProcess owns its pid and both descriptors, and read_line keeps any output past the first
 * line feed for the next call. The destructor closes the program's input, waits for it, and kills
 * it only when it outlasts a grace period.
 */
#include "support/node_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

extern char** environ;

namespace halvek::testing {
namespace {

#ifdef HALVEK_NODE
// When HALVEK_NODE is defined at build time, it picks the node binary; otherwise posix_spawnp
// looks up node on PATH.
constexpr const char* kNode = HALVEK_NODE;
#else
constexpr const char* kNode = "node";
#endif

// in carries the child's standard input and out its standard output; index 0 is each pipe's read
// end and 1 its write end.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
};

std::expected<std::pair<int, Pipes>, std::string> start(const std::string& script,
                                                        const std::vector<std::string>& args) {
  Pipes p;
  // O_CLOEXEC keeps these pipe ends out of any spawned program. The dup2 file actions then give
  // the child copies on descriptors 0 and 1, which do not carry that flag.
  if (pipe2(p.in, O_CLOEXEC) != 0 || pipe2(p.out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p.in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, p.out[1], STDOUT_FILENO);
  // The script runs with the peers directory as its working directory, so its relative paths
  // resolve there.
  posix_spawn_file_actions_addchdir_np(&actions, peers_dir().c_str());

  std::vector<std::string> argv_text = {kNode, peers_dir() + "/" + script};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, kNode, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. The child then sees end of input once in[1] closes, and
  // reads on out[0] reach end of file once the child's copy of the write end is gone.
  close(p.in[0]);
  close(p.out[1]);
  if (rc != 0) {
    close(p.in[1]);
    close(p.out[0]);
    return std::unexpected(std::string("cannot start node: ") + std::strerror(rc));
  }
  return std::pair{static_cast<int>(pid), p};
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    // An interrupted write is retried. A zero or failed write, such as EPIPE from a child that
    // closed its input, returns false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string peers_dir() { return std::string(HALVEK_SOURCE_DIR) + "/tests/peers"; }

bool peers_installed() { return std::filesystem::exists(peers_dir() + "/node_modules/litesvm/package.json"); }

bool peers_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

std::expected<NodeRun, std::string> run_node(const std::string& script, const std::vector<std::string>& args,
                                             std::string_view input) {
  // A broken pipe must be an error return, not the end of the test binary.
  signal(SIGPIPE, SIG_IGN);
  auto started = start(script, args);
  if (!started) return std::unexpected(started.error());
  auto [pid, p] = *started;
  // Closing the write end after the input tells the script that its input is complete.
  const bool wrote = write_all(p.in[1], input);
  close(p.in[1]);
  NodeRun run;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(p.out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buf, static_cast<std::size_t>(n));
  }
  close(p.out[0]);
  int status = 0;
  // waitpid is retried when a signal interrupts it, so an interruption does not leave the child
  // unreaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Even when the input write failed, the output is read and the child reaped first; only then is
  // the failure reported.
  if (!wrote) return std::unexpected(std::string("node did not read its input"));
  return run;
}

std::expected<NodeProcess, std::string> NodeProcess::spawn(const std::string& script,
                                                           const std::vector<std::string>& args) {
  signal(SIGPIPE, SIG_IGN);
  auto started = start(script, args);
  if (!started) return std::unexpected(started.error());
  return NodeProcess(started->first, started->second.in[1], started->second.out[0]);
}

NodeProcess::NodeProcess(NodeProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      buffer_(std::move(other.buffer_)) {}

NodeProcess::~NodeProcess() {
  if (in_ >= 0) close(in_);  // the program exits when its input closes
  if (pid_ > 0) {
    using namespace std::chrono;
    // The program gets two seconds to exit on its own after its input closes, checked every 5 ms.
    // Past the deadline it is killed with SIGKILL and reaped with a blocking wait.
    const auto deadline = steady_clock::now() + seconds(2);
    int status = 0;
    bool reaped = false;
    while (steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped = true;
        break;
      }
      usleep(5000);
    }
    if (!reaped) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  // The output pipe is closed only after the child is gone, so the program can still write to it
  // while it shuts down.
  if (out_ >= 0) close(out_);
}

std::expected<std::string, std::string> NodeProcess::read_line(int timeout_ms) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  for (;;) {
    // Lines already buffered are served before any new read. The line feed is dropped, and the
    // rest of the buffer stays for the next call.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    // The remaining time is recomputed on each pass, so any number of partial reads together still
    // end at the one deadline.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return std::unexpected(std::string("timed out waiting for node"));
    pollfd fd{out_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout loops back to the deadline check, which then reports the timeout.
    if (ready <= 0) continue;
    char buf[1024];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file means the program closed its output, so no further line can arrive.
    if (n <= 0) return std::unexpected(std::string("node exited before it was ready"));
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace halvek::testing
