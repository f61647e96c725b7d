#pragma once
// One window per store directory. The first start holds a lock file there for as long as it
// runs and listens on a socket, in the user's runtime directory when there is one (named after
// the store directory), else beside the lock; a later start sends "present" over that socket, so
// the running window comes forward, and ends instead of opening the same database a second time.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace halvek::shell {

class PrimaryInstance {
 public:
  // Takes the descriptors of the locked lock file, the listening socket and the directory that
  // holds the socket file `socket_name`.
  PrimaryInstance(int lock_fd, int listen_fd, int socket_dir_fd, std::string socket_name)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_dir_fd_(socket_dir_fd), socket_name_(std::move(socket_name)) {}
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // Receives the startup-notification id the later start was launched with, or "".
  using Present = std::function<void(const std::string& startup_id)>;
  // Main thread, once: from now on each "present" request runs `present` on the GTK main loop.
  void watch(Present present);
  // Main thread, at exit: stops listening and removes the socket file (the lock stays held until
  // the object goes). A crash leaves the file, which the next claim replaces.
  void withdraw();

 private:
  int lock_fd_;
  int listen_fd_;
  int socket_dir_fd_;
  std::string socket_name_;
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
