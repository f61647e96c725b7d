#pragma once
// Running the node programs under tests/peers: the npm tree must have been installed there
// (`npm ci`, done by scripts/setup.sh). Outside CI a test without it is skipped; with CI=true
// it fails, so a missing install never passes silently.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::testing {

// The absolute path of tests/peers in the source tree.
std::string peers_dir();
bool peers_installed();
bool peers_required();

struct NodeRun {
  int exit_code = -1;
  std::string out;  // standard output; standard error goes to the test's own
};

// Runs `node <peers_dir>/<script> args...` to its end, feeding `input` on standard input.
std::expected<NodeRun, std::string> run_node(const std::string& script, const std::vector<std::string>& args,
                                             std::string_view input = {});

// A started node program, stopped (standard input closed, then SIGTERM) and reaped by the
// destructor.
class NodeProcess {
 public:
  static std::expected<NodeProcess, std::string> spawn(const std::string& script, const std::vector<std::string>& args);
  NodeProcess(NodeProcess&& other) noexcept;
  NodeProcess& operator=(NodeProcess&&) = delete;
  NodeProcess(const NodeProcess&) = delete;
  ~NodeProcess();

  // Reads standard output up to the next line feed, waiting at most `timeout_ms`.
  std::expected<std::string, std::string> read_line(int timeout_ms);

 private:
  NodeProcess(int pid, int in_fd, int out_fd) : pid_(pid), in_(in_fd), out_(out_fd) {}
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace halvek::testing

// Skips (or, under CI, fails) the current test when the npm tree is missing.
#define HALVEK_REQUIRE_NODE_PEERS()                                                                      \
  do {                                                                                                   \
    if (!::halvek::testing::peers_installed()) {                                                         \
      if (::halvek::testing::peers_required()) FAIL() << "tests/peers/node_modules is missing (npm ci)"; \
      GTEST_SKIP() << "tests/peers/node_modules is missing; run npm ci in tests/peers";                  \
    }                                                                                                    \
  } while (0)
