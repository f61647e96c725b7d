#pragma once
// A delaying loopback proxy shared by the network benchmarks: one added round trip per request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvek::bench {

// Ends a benchmark that cannot go on.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// TCP proxy on 127.0.0.1: each chunk from a client reaches the upstream port `delay` after it
// arrived (chunks keep their order); answers pass at once. Counts the connections it accepted.
class DelayProxy {
 public:
  DelayProxy(int upstream_port, std::chrono::milliseconds delay) : upstream_(upstream_port), delay_(delay) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A client opening a thousand connections at once must not overflow the queue: a dropped
    // connection attempt is retried after 1, 3, 7 s and more, and a baseline gave up ("fetch
    // failed") or took ten times as long in some runs.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 4096) != 0)
      fail("proxy listen");
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~DelayProxy() {
    stopping_ = true;
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    for (int fd : fds_) close(fd);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }
  std::size_t connections() const { return accepted_.load(); }

 private:
  static int connect_upstream(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("proxy upstream");
    return fd;
  }
  static void no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  void pump(int from, int to, bool delayed) {
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t n = read(from, buf.data(), buf.size());
      if (n <= 0) break;
      if (delayed) std::this_thread::sleep_for(delay_);
      for (ssize_t off = 0; off < n;) {
        const ssize_t w = write(to, buf.data() + off, static_cast<std::size_t>(n - off));
        if (w <= 0) return;
        off += w;
      }
    }
    shutdown(to, SHUT_WR);
  }
  void accept_loop() {
    while (!stopping_) {
      const int client = accept(listen_fd_, nullptr, nullptr);
      if (client < 0) break;
      ++accepted_;
      const int upstream = connect_upstream(upstream_);
      no_delay(client);
      no_delay(upstream);
      std::lock_guard lock(mutex_);
      fds_.push_back(client);
      fds_.push_back(upstream);
      threads_.emplace_back([this, client, upstream] { pump(client, upstream, true); });
      threads_.emplace_back([this, client, upstream] { pump(upstream, client, false); });
    }
  }

  int upstream_;
  std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
};

}  // namespace halvek::bench
