/*
 * Makes sure only one process at a time serves a store directory. claim_instance takes a
 * non-blocking flock on a lock file there. The winner binds a Unix socket at the place
 * socket_place picks and returns a PrimaryInstance that owns the lock, the listening socket and
 * the socket's directory. A loser connects to that socket, sends one "present" line (optionally
 * with a startup id) and gets null. In the winner, watch puts the socket on the GLib main loop,
 * where on_incoming accepts connections and on_request reads each line and calls the stored
 * callback.
 */
#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

namespace halvek::shell {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kPresent = "present";
constexpr std::size_t kMaxRequest = 512;

// Reads errno itself, so it must be called straight after the failing call, before anything else
// can change errno.
std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Owns one descriptor and closes it when destroyed. A move leaves the source at -1, so only one of
// them closes it. release hands the descriptor to a caller that takes over closing it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Where the socket lives: a directory and the file's name in it.
struct SocketPlace {
  // Owned here, so the place outlives the descriptors that claim_instance closes on return.
  Fd dir;
  std::string name;
};

// The user's runtime directory, with a name that stands for the store directory (FNV-1a of its
// path); without one, beside the lock.
std::expected<SocketPlace, std::string> socket_place(const std::filesystem::path& directory, int store_dir_fd) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is ignored, and the socket goes beside the lock.
  if (runtime != nullptr && *runtime == '/') {
    Fd dir(::open(runtime, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
      std::error_code ec;
      // Canonicalising makes different spellings of one directory hash to the same socket name. If
      // that fails, the path as given is hashed instead.
      auto canonical = std::filesystem::canonical(directory, ec);
      const std::string path = ec ? directory.string() : canonical.string();
      std::uint64_t hash = 14695981039346656037ull;
      for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
      char name[48];
      // The name is "halvek-" plus 16 hex digits plus ".sock", 28 characters, well inside the
      // 48-byte buffer.
      std::snprintf(name, sizeof name, "halvek-%016llx.sock", static_cast<unsigned long long>(hash));
      return SocketPlace{std::move(dir), name};
    }
  }
  // Duplicates the store directory's descriptor, so this place owns its own descriptor,
  // independent of the caller's.
  Fd dir(::fcntl(store_dir_fd, F_DUPFD_CLOEXEC, 0));
  if (dir.get() < 0) return std::unexpected(os_error("dup"));
  return SocketPlace{std::move(dir), kSocketName};
}

// The socket's address by way of the open directory, so a long data path still fits sun_path.
sockaddr_un socket_address(const SocketPlace& place) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // "/proc/self/fd/" is 14 bytes, followed by the descriptor's digits and a name of at most 28
  // characters, so the address stays far under sun_path's 108 bytes whatever the real path's
  // length.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", place.dir.get(), place.name.c_str());
  return addr;
}

std::expected<Fd, std::string> listen_at(const SocketPlace& place) {
  const int dir_fd = place.dir.get();
  const char* name = place.name.c_str();
  // Whatever socket file is there was left by an instance that ended: the lock is ours now.
  if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return std::unexpected(os_error("unlink"));
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::unexpected(os_error("socket"));
  const sockaddr_un addr = socket_address(place);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return std::unexpected(os_error("bind"));
  // Only the owner may connect.
  if (::fchmodat(dir_fd, name, 0600, 0) != 0) return std::unexpected(os_error("chmod"));
  // SOCK_NONBLOCK lets on_incoming's accept loop stop with EAGAIN instead of blocking the main
  // loop.
  if (::listen(fd.get(), 8) != 0) return std::unexpected(os_error("listen"));
  return fd;
}

// Asks the instance listening at `place` to come forward; false when nobody listens there.
std::expected<bool, std::string> ask_to_present(const SocketPlace& place) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(os_error("socket"));
  const sockaddr_un addr = socket_address(place);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // No socket file, or a file nobody listens on: the holder is starting or ending, and
    // claim_instance's loop retries.
    if (errno == ENOENT || errno == ECONNREFUSED) return false;
    return std::unexpected(os_error("connect"));
  }
  std::string request(kPresent);
  // The launcher's startup-notification id lets the running window take the focus it was meant
  // to get.
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr && *id != '\0') {
    const std::string_view text(id);
    // The limit keeps the whole line under kMaxRequest: with 512 - 7 - 2 = 503, an id of up to 502
    // characters gives at most 7 + 1 + 502 + 1 = 511 bytes. A space or newline would split the
    // line, so such an id is dropped and a bare "present" is sent.
    if (text.size() < kMaxRequest - kPresent.size() - 2 && text.find_first_of(" \n") == std::string_view::npos)
      request.append(1, ' ').append(text);
  }
  request += "\n";
  std::string_view rest = request;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a peer that closed early into an error return instead of SIGPIPE. A short
    // send loops on the rest.
    const ssize_t n = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(os_error("send"));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One accepted connection, read without ever blocking the main loop.
struct Request {
  // Points at the PrimaryInstance's present_ member, not at a copy of the callback.
  PrimaryInstance::Present* present;
  int fd;
  std::string text;
};

gboolean on_request(gint fd, GIOCondition, gpointer data) {
  auto* request = static_cast<Request*>(data);
  char buf[kMaxRequest];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Nothing more to read yet; the source stays and is called again when data arrives.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n > 0) request->text.append(buf, static_cast<std::size_t>(n));
    const auto end = request->text.find('\n');
    // Keeps reading while data comes without a newline, up to kMaxRequest bytes. Past that limit,
    // or on end of stream without a newline, the connection is dropped unanswered.
    if (end == std::string::npos && n > 0 && request->text.size() < kMaxRequest) continue;
    if (end != std::string::npos) {
      const std::string_view line = std::string_view(request->text).substr(0, end);
      // A bare "present" passes an empty id. "present <id>" passes everything after the space. Any
      // other line is ignored.
      if (line == kPresent)
        (*request->present)("");
      else if (line.starts_with(std::string(kPresent) + " "))
        (*request->present)(std::string(line.substr(kPresent.size() + 1)));
    }
    return G_SOURCE_REMOVE;  // answered, ended, or not a request: the destroy notify closes it
  }
}

gboolean on_incoming(gint fd, GIOCondition, gpointer present) {
  for (;;) {
    const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return G_SOURCE_CONTINUE;  // EAGAIN: all taken
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    // Connections from any other user are closed unread, as are those whose credentials cannot be
    // read.
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
      ::close(conn);
      continue;
    }
    // Each connection gets its own source. The destroy notify below frees the Request and closes
    // the descriptor when on_request returns G_SOURCE_REMOVE.
    auto* request = new Request{static_cast<PrimaryInstance::Present*>(present), conn, {}};
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_request,
                       request, [](gpointer data) {
                         auto* r = static_cast<Request*>(data);
                         ::close(r->fd);
                         delete r;
                       });
  }
}

}  // namespace

// Closing the lock descriptor releases the flock, which lets the next claim succeed. A socket file
// not removed by withdraw stays behind for listen_at to replace.
PrimaryInstance::~PrimaryInstance() {
  if (source_ != 0) g_source_remove(source_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::close(socket_dir_fd_);
  ::close(lock_fd_);
}

// Can be called more than once: source_ and listen_fd_ are reset, so a later call and the
// destructor skip both steps.
void PrimaryInstance::withdraw() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  if (listen_fd_ < 0) return;
  // Still ours: the lock is held, so no later instance has bound a socket of its own there.
  ::unlinkat(socket_dir_fd_, socket_name_.c_str(), 0);
  ::close(listen_fd_);
  listen_fd_ = -1;
}

void PrimaryInstance::watch(Present present) {
  present_ = std::move(present);
  // The main loop keeps a pointer to present_, so the object must stay in place for as long as the
  // source exists.
  source_ = g_unix_fd_add(listen_fd_, G_IO_IN, on_incoming, &present_);
}

std::expected<std::unique_ptr<PrimaryInstance>, std::string> claim_instance(const std::filesystem::path& directory,
                                                                            std::chrono::milliseconds patience) {
  auto failed = [&](const std::string& what) {
    return std::unexpected("cannot claim " + directory.string() + " for this window: " + what);
  };
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return failed(ec.message());
  Fd dir(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failed(os_error("open"));
  // O_NOFOLLOW refuses a symbolic link planted under the lock's name.
  Fd lock(::openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return failed(os_error("open the lock file"));
  auto place = socket_place(directory, dir.get());
  if (!place) return failed(place.error());

  const auto deadline = std::chrono::steady_clock::now() + patience;
  // Each round tries the lock first and only then asks the holder. A holder without a socket yet
  // is retried every 50 ms until `patience` runs out.
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto listening = listen_at(*place);
      if (!listening) return failed(listening.error());
      // Releasing hands all three descriptors to the PrimaryInstance; the Fd wrappers here then
      // close nothing.
      return std::make_unique<PrimaryInstance>(lock.release(), listening->release(), place->dir.release(), place->name);
    }
    // EINTR also falls through to asking, and the lock is tried again next round.
    if (errno != EWOULDBLOCK && errno != EINTR) return failed(os_error("lock"));
    auto asked = ask_to_present(*place);
    if (!asked)
      return std::unexpected("another window is running for " + directory.string() +
                             " and could not be asked to come forward: " + asked.error());
    // The running instance was told; this process should end.
    if (*asked) return nullptr;
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected("another window is running for " + directory.string() +
                             " and does not answer; close it first");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace halvek::shell
