/*
 * Runs a loopback HTTP or HTTPS server for tests. The constructor makes the TLS context from an
 * in-memory test PKI, binds an ephemeral port and starts an acceptor thread, which spawns one
 * thread per connection. Each connection thread reads one request, logs it and looks up its reply
 * under the shared mutex, then writes or withholds the reply as its mode says. Routes, the log,
 * open sockets and connection threads all live in State behind one mutex. A wake pipe, together
 * with shutting down the open sockets, lets the destructor end every wait before it joins the
 * threads.
 */
#include "support/fake_https.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/recording_app.hpp"  // TempDir
#include "support/tls_cert.hpp"

namespace halvek::testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fake https: %s failed\n", what);
  std::abort();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Strips a trailing '\r' as well as blanks, but only spaces and tabs at the front; header names
// and values pass through here after their line was split on "\r\n".
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One accepted connection, plain or TLS; reads and writes block.
class Conn {
 public:
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Conn() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Bytes read, 0 at the end of the stream or on any failure.
  std::size_t read(char* buf, std::size_t size) {
    if (ssl_ != nullptr) {
      const int n = SSL_read(ssl_, buf, static_cast<int>(size));
      // SSL_read and recv errors are folded into 0, so callers cannot tell a failure from an
      // orderly close.
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    const ssize_t n = ::recv(fd_, buf, size, 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  bool write(std::string_view data) {
    while (!data.empty()) {
      std::size_t n = 0;
      if (ssl_ != nullptr) {
        const int w = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        if (w <= 0) return false;
        n = static_cast<std::size_t>(w);
      } else {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE on the plain path; TLS
        // writes rely on SIGPIPE being ignored in the constructor.
        const ssize_t w = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (w <= 0) return false;
        n = static_cast<std::size_t>(w);
      }
      data.remove_prefix(n);
    }
    return true;
  }

  // Leaves the connection without the TLS goodbye, as a peer that drops it would.
  void abandon() {
    // With quiet shutdown set, the SSL_shutdown in the destructor sends no close_notify, so the
    // client sees the stream end without a TLS goodbye.
    if (ssl_ != nullptr) SSL_set_quiet_shutdown(ssl_, 1);
  }

 private:
  int fd_;
  SSL* ssl_;
};

std::optional<LoggedRequest> read_request(Conn& conn) {
  std::string data;
  char buf[8192];
  std::size_t head_end = std::string::npos;
  // Reads until the blank line after the headers. More than 1 MiB without it, or the end of the
  // stream, gives no request, so nothing is logged.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > (1u << 20)) return std::nullopt;
    const std::size_t n = conn.read(buf, sizeof buf);
    if (n == 0) return std::nullopt;
    data.append(buf, n);
  }
  LoggedRequest req;
  std::string_view head(data.data(), head_end);
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  // The target lies between the first and the last space. For example, "GET /a?b=1 HTTP/1.1" gives
  // target "/a?b=1", path "/a" and query "b=1". A line with only one space has sp1 == sp2 and is
  // refused.
  const auto sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  req.method = std::string(request_line.substr(0, sp1));
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  const auto question = req.target.find('?');
  req.path = req.target.substr(0, question);
  if (question != std::string::npos) req.query = req.target.substr(question + 1);

  std::size_t content_length = 0;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(trim_blanks(line.substr(0, colon)));
    std::string value(trim_blanks(line.substr(colon + 1)));
    // A Content-Length that does not parse leaves the length as it was, and among several
    // parseable ones the last wins.
    if (iequals(name, "Content-Length")) std::from_chars(value.data(), value.data() + value.size(), content_length);
    req.headers.emplace_back(std::move(name), std::move(value));
  }
  // Bytes that arrived with the head, past the blank line, are the start of the body; only the
  // remainder up to Content-Length is read after them.
  req.body = data.substr(head_end + 4);
  while (req.body.size() < content_length) {
    const std::size_t n = conn.read(buf, std::min(sizeof buf, content_length - req.body.size()));
    if (n == 0) return std::nullopt;
    req.body.append(buf, n);
  }
  return req;
}

std::string head_of(const ScriptedReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : reply.headers) {
    has_length = has_length || iequals(name, "Content-Length");
    head += name + ": " + value + "\r\n";
  }
  // A scripted Content-Length is sent as given, so a reply can claim a length its body does not
  // have.
  if (!has_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace

ScriptedReply ScriptedReply::json(int status, std::string body) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

ScriptedReply ScriptedReply::text(int status, std::string body) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::move(body);
  return r;
}

ScriptedReply ScriptedReply::with_mode(Mode mode, int status, std::string body) {
  ScriptedReply r = json(status, std::move(body));
  r.mode = mode;
  return r;
}

std::vector<std::string> LoggedRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) out.push_back(v);
  return out;
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

struct FakeHttps::State {
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, ScriptedReply> routes;
  std::vector<LoggedRequest> log;
  std::set<int> open_fds;
  std::vector<std::thread> connections;
  // The destructor sets this under the mutex; once it is set, the acceptor closes a newly accepted
  // socket instead of starting a thread for it, so no socket misses the shutdown pass.
  bool stopping = false;

  bool tls = true;
  SSL_CTX* ctx = nullptr;
  TempDir dir;
  std::string ca_file;
  int listen_fd = -1;
  int wake[2] = {-1, -1};  // written once on stop; every wait polls its read end
  int port = 0;
  std::thread acceptor;

  void accept_loop();
  void serve(int fd);
  // Waits until `fd` is readable or closed by the peer, the stop, or the timeout (-1: none).
  void wait(int fd, int timeout_ms) const;
  void wait_for_stop(int timeout_ms) const { wait(-1, timeout_ms); }
};

void FakeHttps::State::wait(int fd, int timeout_ms) const {
  pollfd fds[2] = {{wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
  // EINTR restarts the poll with the full timeout. Any other failure, a readable fd or the wake
  // byte ends the wait.
  while (::poll(fds, fd >= 0 ? 2 : 1, timeout_ms) < 0 && errno == EINTR) {
  }
}

void FakeHttps::State::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex);
    if (stopping) {
      ::close(fd);
      return;
    }
    open_fds.insert(fd);
    // Each thread is kept and only joined in the destructor, so threads of finished connections
    // stay in the vector until then.
    connections.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeHttps::State::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // A client that refuses the certificate ends the handshake here; nothing is logged.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ssl = nullptr;
      ERR_clear_error();
      std::lock_guard lock(mutex);
      open_fds.erase(fd);
      ::close(fd);
      return;
    }
  }
  {
    Conn conn(fd, ssl);
    if (auto req = read_request(conn)) {
      ScriptedReply reply;
      {
        std::lock_guard lock(mutex);
        log.push_back(*req);
        // The lookup uses the exact method and the path without the query, so "/a?x=1" and "/a"
        // share a route.
        if (auto it = routes.find({req->method, req->path}); it != routes.end())
          reply = it->second;
        else
          reply = ScriptedReply::text(404, "no route");
      }
      // The delay waits on the wake pipe only, so stopping the service cuts it short.
      if (reply.delay.count() > 0) wait_for_stop(static_cast<int>(reply.delay.count()));
      using Mode = ScriptedReply::Mode;
      const std::string head = head_of(reply);
      // Half is rounded down: a 5-byte body sends 2 bytes before the hang or the close.
      const std::string_view half = std::string_view(reply.body).substr(0, reply.body.size() / 2);
      switch (reply.mode) {
        case Mode::Normal:
          conn.write(head + reply.body);
          break;
        case Mode::HangBeforeHead:
          // Waits until the socket turns readable, which includes the client closing, or until the
          // stop.
          wait(fd, -1);
          conn.abandon();
          break;
        case Mode::HangMidBody:
          // If the head or the half body fails to go out, there is no wait and the connection is
          // dropped at once.
          if (conn.write(head) && conn.write(half)) wait(fd, -1);
          conn.abandon();
          break;
        case Mode::CloseMidBody:
          conn.write(head);
          conn.write(half);
          conn.abandon();
          break;
        case Mode::CloseWithoutReply:
          conn.abandon();
          break;
      }
    }
  }
  // Erasing and closing under the mutex keeps the destructor's shutdown pass from touching a
  // number that is already closed and possibly reused.
  std::lock_guard lock(mutex);
  open_fds.erase(fd);
  ::close(fd);
}

FakeHttps::FakeHttps() : FakeHttps(Options{}) {}

FakeHttps::FakeHttps(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.tls = options.tls;
  // A client that gives up mid-answer must not end the test binary.
  ::signal(SIGPIPE, SIG_IGN);

  if (s.tls) {
    const TestPki pki = make_test_pki(options.leaf_names);
    s.ca_file = (s.dir.path() / "ca.pem").string();
    std::ofstream(s.ca_file) << pki.ca_cert_pem;

    s.ctx = SSL_CTX_new(TLS_server_method());
    if (s.ctx == nullptr) die("SSL_CTX_new");
    BIO* cert_bio = BIO_new_mem_buf(pki.leaf_cert_pem.data(), static_cast<int>(pki.leaf_cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(pki.leaf_key_pem.data(), static_cast<int>(pki.leaf_key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    // Any failure to parse or install the leaf aborts the whole test process through die.
    if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(s.ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey(s.ctx, key) != 1)
      die("loading the leaf");
    // The context holds its own references to the certificate and the key, so the parsed copies
    // and the memory BIOs are freed here.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
  }

  if (::pipe2(s.wake, O_CLOEXEC) != 0) die("pipe2");
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) die("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("bind");
  if (::listen(s.listen_fd, 64) != 0) die("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) die("getsockname");
  s.port = ntohs(addr.sin_port);
  // The thread captures s by reference; State is heap-owned by state_, so the reference stays
  // valid until the destructor joins the thread.
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

FakeHttps::~FakeHttps() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    // Blocked reads and writes return at once; waits see the wake pipe.
    for (const int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  const char byte = 1;
  // The wake byte is never read, so the pipe stays readable and every later wait, and the
  // acceptor's poll, return at once.
  if (::write(s.wake[1], &byte, 1) != 1) die("waking the service");
  s.acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(s.mutex);
    // Swapping under the mutex and joining outside it lets ending connection threads still take
    // the mutex to erase their fds.
    connections.swap(s.connections);
  }
  for (auto& t : connections) t.join();
  ::close(s.listen_fd);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
  if (s.ctx != nullptr) SSL_CTX_free(s.ctx);
}

std::string FakeHttps::origin() const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

const std::string& FakeHttps::ca_file() const { return state_->ca_file; }

void FakeHttps::on(std::string method, std::string path, ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{std::move(method), std::move(path)}] = std::move(reply);
}

std::vector<LoggedRequest> FakeHttps::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::size_t FakeHttps::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->log.size();
}

}  // namespace halvek::testing
