#pragma once
// One window per store directory. The first start holds a lock file there for as long as it
// runs and listens on a socket beside it; a later start sends "present" over that socket, so the
// running window comes forward, and ends instead of opening the same database a second time.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace halvek::shell {

class PrimaryInstance {
 public:
  // Takes both descriptors: the locked lock file and the listening socket.
  PrimaryInstance(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // Receives the startup-notification id the later start was launched with, or "".
  using Present = std::function<void(const std::string& startup_id)>;
  // Main thread, once: from now on each "present" request runs `present` on the GTK main loop.
  void watch(Present present);

 private:
  int lock_fd_;
  int listen_fd_;
  Present present_;
  unsigned source_ = 0;
};

// Claims `directory` (created if missing) for this process: the claim for the first start; null
// when a running instance held it and was asked to come forward; an error when it is held and
// that instance could not be asked. `patience` covers an instance that holds the lock but is not
// listening yet (starting) or any more (ending).
std::expected<std::unique_ptr<PrimaryInstance>, std::string> claim_instance(
    const std::filesystem::path& directory, std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace halvek::shell
