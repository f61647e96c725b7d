#pragma once
// Peer 2: a scripted HTTP(S) service on 127.0.0.1 (ephemeral port), for exact requests and every
// way an answer can fail. TLS by default, with a test CA and a leaf made in memory when the
// fixture starts; clients trust only ca_file(). Each route (method and path) has one scripted
// reply; other routes answer 404. Every request that arrives whole is logged, before its reply,
// so "nothing was sent" is request_count() == 0. One connection per request ("Connection: close").
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvek::testing {

struct ScriptedReply {
  enum class Mode {
    Normal,
    HangBeforeHead,     // nothing is written; the connection stays open until the client leaves
    HangMidBody,        // the head and half the body, then nothing more
    CloseMidBody,       // the head and half the body, then the connection closes
    CloseWithoutReply,  // the connection closes before anything is written
  };
  int status = 200;
  std::string reason = "Scripted";  // what the status line says after the number
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before anything is written
  Mode mode = Mode::Normal;

  static ScriptedReply json(int status, std::string body);
  static ScriptedReply text(int status, std::string body);
  static ScriptedReply with_mode(Mode mode, int status = 200, std::string body = {});
};

struct LoggedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;
  std::string query;                                         // after "?", raw; empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;

  // Every value of the header `name`, ignoring ASCII case, in order.
  std::vector<std::string> header_values(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
};

class FakeHttps {
 public:
  struct Options {
    bool tls = true;
    // Subject alternative names of the leaf the service presents.
    std::vector<std::string> leaf_names = {"DNS:localhost", "IP:127.0.0.1"};
  };

  FakeHttps();
  explicit FakeHttps(Options options);
  // Stops accepting, ends every open connection (hanging ones included) and joins all threads.
  ~FakeHttps();
  FakeHttps(const FakeHttps&) = delete;
  FakeHttps& operator=(const FakeHttps&) = delete;

  // "https://127.0.0.1:PORT" (scheme, host and port; no path).
  std::string origin() const;
  std::string url(std::string_view path) const { return origin() + std::string(path); }
  // A file holding the test CA's certificate (PEM), the only anchor that accepts this service's leaf.
  const std::string& ca_file() const;

  void on(std::string method, std::string path, ScriptedReply reply);

  std::vector<LoggedRequest> requests() const;
  std::size_t request_count() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvek::testing
