#include "platform/http/client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/json/json.hpp"
#include "support/tls_cert.hpp"

namespace halvek::http {
namespace {

using namespace std::chrono_literals;

// A loopback server on an ephemeral port, stopped and joined by the destructor, which waits up
// to `keep_alive_seconds` for a connection a client keeps open. Not zero: the server would then
// also drop a new connection whose request has not arrived within 10 ms, as happens under load.
class LocalServer {
 public:
  explicit LocalServer(std::unique_ptr<httplib::Server> server, time_t keep_alive_seconds = 1)
      : server_(std::move(server)) {
    server_->set_keep_alive_timeout(keep_alive_seconds);
    server_->set_keep_alive_max_count(1000);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LocalServer() {
    server_->stop();
    thread_.join();
  }
  httplib::Server& server() { return *server_; }
  std::string url(std::string_view scheme, std::string_view host, std::string_view path) const {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }
  std::string url(std::string_view path) const { return url("http", "127.0.0.1", path); }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

void add_routes(httplib::Server& s) {
  s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    json::Json out = {{"content_type", req.get_header_value("Content-Type")},
                      {"custom", req.get_header_value("X-Custom")},
                      {"body", req.body}};
    res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 200;
    res.set_header("X-Answer", "yes");
    res.set_content(json::dump(out), "application/json");
  });
  s.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("User-Agent") ? "ua:" + req.get_header_value("User-Agent") : "none", "text/plain");
  });
  s.Get("/target",
        [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.target, "text/plain"); });
  s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
  s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
  s.Get("/to-target", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target?moved=1"); });
  s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(2 << 20, 'x'), "text/plain");
  });
  s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= (std::size_t{2} << 20)) {
        sink.done();
        return true;
      }
      const std::string chunk(64 << 10, 'y');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(600ms);
    res.set_content("late", "text/plain");
  });
}

LocalServer plain_server() {
  auto s = std::make_unique<httplib::Server>();
  add_routes(*s);
  return LocalServer(std::move(s));
}

TEST(HttpClient, SendsItsUserAgentUnlessToldNot) {
  LocalServer server = plain_server();
  const Client with;
  const Client without(ClientOptions{.user_agent = false});
  // Alternating, so that a pooled handle carries nothing from one request into the next.
  for (int round = 0; round < 2; ++round) {
    auto named = with.get(server.url("/agent"));
    ASSERT_TRUE(named.has_value()) << named.error().message;
    EXPECT_EQ(named->body.rfind("ua:halvek", 0), 0u) << named->body;
    auto bare = without.get(server.url("/agent"));
    ASSERT_TRUE(bare.has_value()) << bare.error().message;
    EXPECT_EQ(bare->body, "none");
  }
}

TEST(HttpClient, PostsJsonWithHeadersAndReturnsAnyStatus) {
  LocalServer server = plain_server();
  const Client client;
  for (const int status : {200, 500, 429}) {
    auto r = client.post_json(server.url("/echo?status=" + std::to_string(status)), R"({"a":1})", {{"X-Custom", "v1"}});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->ok(), status == 200);
    EXPECT_EQ(r->header("x-answer"), "yes");
    auto body = json::parse(r->body);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ((*body)["content_type"], "application/json");
    EXPECT_EQ((*body)["custom"], "v1");
    EXPECT_EQ((*body)["body"], R"({"a":1})");
  }
}

TEST(HttpClient, EncodesQueryParametersAndAppendsToAnExistingQuery) {
  LocalServer server = plain_server();
  const Client client;
  auto r = client.get(server.url("/target"), {{"inputMint", "So1"}, {"q", "a b&c=d/é"}});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->body, "/target?inputMint=So1&q=a%20b%26c%3Dd%2F%C3%A9");
  r = client.get(server.url("/target?x=1"), {{"y", "2"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, "/target?x=1&y=2");
}

TEST(HttpClient, FollowsHttpRedirectsOnly) {
  LocalServer server = plain_server();
  const Client client;
  auto r = client.get(server.url("/to-target"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->body, "/target?moved=1");
  for (const char* path : {"/to-ftp", "/to-file"}) {
    r = client.get(server.url(path));
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error().kind, ErrorKind::UnsupportedScheme) << path;
  }
  r = Client(ClientOptions{.max_redirects = 3}).get(server.url("/loop"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::TooManyRedirects);
}

TEST(HttpClient, RefusesOtherSchemesBeforeSending) {
  const Client client;
  const std::pair<const char*, ErrorKind> cases[] = {
      {"ftp://127.0.0.1:1/x", ErrorKind::UnsupportedScheme},
      {"file:///etc/hostname", ErrorKind::UnsupportedScheme},
      {"gopher://127.0.0.1:1/", ErrorKind::UnsupportedScheme},
      {"not a url", ErrorKind::InvalidUrl},
      {"", ErrorKind::InvalidUrl},
  };
  for (const auto& [url, kind] : cases) {
    auto r = client.get(url);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error().kind, kind) << url;
  }
}

TEST(HttpClient, CapsTheResponseSize) {
  LocalServer server = plain_server();
  const Client small(ClientOptions{.max_response_bytes = 1 << 20});
  for (const char* path : {"/big", "/big-chunked"}) {
    auto r = small.get(server.url(path));
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge) << path;
  }
  auto r = Client(ClientOptions{.max_response_bytes = 4 << 20}).get(server.url("/big-chunked"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body.size(), std::size_t{2} << 20);
}

TEST(HttpClient, TimesOut) {
  LocalServer server = plain_server();
  auto r = Client(ClientOptions{.timeout = 100ms}).get(server.url("/slow"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Timeout);
}

TEST(HttpClient, ErrorTextsNeverQuoteTheUrl) {
  LocalServer server = plain_server();
  const std::string secret = "api-key=SECRET123";
  std::vector<std::pair<Client, std::string>> cases;
  cases.emplace_back(Client(ClientOptions{.timeout = 100ms}), server.url("/slow?" + secret));
  cases.emplace_back(Client(ClientOptions{.max_response_bytes = 10}), server.url("/big?" + secret));
  cases.emplace_back(Client(), "http://127.0.0.1:1/?" + secret);  // nothing listens on port 1
  cases.emplace_back(Client(), "ftp://127.0.0.1/?" + secret);
  cases.emplace_back(Client(), "http://[::1/?" + secret);
  for (const auto& [client, url] : cases) {
    auto r = client.get(url);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error().message.find("SECRET"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().message.find("127.0.0.1"), std::string::npos) << r.error().message;
  }
}

TEST(HttpClient, VerifiesTheCertificateAndTheHostName) {
  auto cert = testing::make_self_signed_certificate({"DNS:localhost"});
  auto tls = std::make_unique<httplib::SSLServer>(cert->cert_file.c_str(), cert->key_file.c_str());
  ASSERT_TRUE(tls->is_valid());
  add_routes(*tls);
  LocalServer server(std::move(tls));

  const Client trusting(ClientOptions{.ca_file = cert->cert_file});
  auto r = trusting.get(server.url("https", "localhost", "/target"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->body, "/target");

  // The same trusted certificate under a name it does not carry.
  r = trusting.get(server.url("https", "127.0.0.1", "/target"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Tls);

  // The system store does not know the test certificate.
  r = Client().get(server.url("https", "localhost", "/target"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Tls);
  EXPECT_NE(r.error().message.find("certificate"), std::string::npos) << r.error().message;
}

// A POST to https (a signed transaction) that is redirected to http is not sent again in the
// clear; a redirect from https to https is still followed.
TEST(HttpClient, RefusesARedirectFromHttpsToHttp) {
  LocalServer plain = plain_server();
  std::atomic<int> plain_posts{0};
  plain.server().Post("/rpc", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_posts;
    res.set_content("{}", "application/json");
  });
  auto cert = testing::make_self_signed_certificate({"DNS:localhost"});
  auto tls = std::make_unique<httplib::SSLServer>(cert->cert_file.c_str(), cert->key_file.c_str());
  ASSERT_TRUE(tls->is_valid());
  add_routes(*tls);
  const std::string plain_rpc = plain.url("/rpc");
  for (const int status : {301, 302, 307, 308})
    tls->Post("/down-" + std::to_string(status), [plain_rpc, status](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain_rpc, status);
    });
  tls->Post("/up", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
  LocalServer secure(std::move(tls));

  const Client client(ClientOptions{.ca_file = cert->cert_file});
  for (const int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    auto r = client.post_json(secure.url("https", "localhost", "/down-" + std::to_string(status)), R"({"tx":1})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::InsecureRedirect);
    EXPECT_EQ(r.error().message, "redirect from https to a URL that is not https refused");
  }
  EXPECT_EQ(plain_posts.load(), 0);

  auto followed = client.post_json(secure.url("https", "localhost", "/up"), R"({"tx":1})");
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_EQ(json::parse(followed->body).value()["body"], R"({"tx":1})");
}

// Every request's client port, as the server saw it: one port is one connection.
void add_port_route(httplib::Server& s, std::mutex& mutex, std::vector<int>& ports) {
  s.Post("/port", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    ports.push_back(req.remote_port);
    res.set_content(req.body, "text/plain");
  });
}

TEST(HttpClient, SequentialRequestsShareOneConnectionAcrossClients) {
  std::mutex mutex;
  std::vector<int> ports;
  auto s = std::make_unique<httplib::Server>();
  add_port_route(*s, mutex, ports);
  // Kept open for the test's length: the server must not be the one closing.
  LocalServer server(std::move(s), 60);
  for (int i = 0; i < 6; ++i) {
    // A new client each time, as the commands build theirs.
    auto r = Client().post_json(server.url("/port"), std::to_string(i));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->body, std::to_string(i));
  }
  // Closing it lets the server stop at once.
  ASSERT_TRUE(Client().post_json(server.url("/port"), "end", {{"Connection", "close"}}));
  std::lock_guard lock(mutex);
  ASSERT_EQ(ports.size(), 7u);
  EXPECT_EQ(std::set<int>(ports.begin(), ports.end()).size(), 1u);
}

TEST(HttpClient, TlsRequestsShareOneHandshake) {
  const auto pki = testing::make_test_pki({"DNS:localhost"});
  auto pem = [](const std::string& text) {
    return std::unique_ptr<BIO, decltype(&BIO_free)>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                     &BIO_free);
  };
  X509* cert = PEM_read_bio_X509(pem(pki.leaf_cert_pem).get(), nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(pem(pki.leaf_key_pem).get(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(cert && key);
  auto tls = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  ASSERT_TRUE(tls->is_valid());
  SSL_CTX* ctx = tls->ssl_context();
  std::mutex mutex;
  std::vector<int> ports;
  add_port_route(*tls, mutex, ports);
  LocalServer server(std::move(tls), 60);

  const std::string ca = ::testing::TempDir() + "halvek-keepalive-ca.pem";
  {
    std::FILE* f = std::fopen(ca.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(pki.ca_cert_pem.c_str(), f);
    std::fclose(f);
  }
  const Client client(ClientOptions{.ca_file = ca});
  for (int i = 0; i < 5; ++i) {
    auto r = client.post_json(server.url("https", "localhost", "/port"), "x");
    ASSERT_TRUE(r.has_value()) << r.error().message;
  }
  EXPECT_EQ(SSL_CTX_sess_accept(ctx), 1);
  ASSERT_TRUE(client.post_json(server.url("https", "localhost", "/port"), "end", {{"Connection", "close"}}));
  EXPECT_EQ(SSL_CTX_sess_accept(ctx), 1);
  // A client that does not trust the CA gets neither the open connection nor the session.
  auto r = Client().post_json(server.url("https", "localhost", "/port"), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Tls);
  std::remove(ca.c_str());
}

TEST(HttpClient, ConcurrentRequestsEachGetAnAnswer) {
  std::mutex mutex;
  std::vector<int> ports;
  auto s = std::make_unique<httplib::Server>();
  add_port_route(*s, mutex, ports);
  LocalServer server(std::move(s));
  const Client client;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string body = std::to_string(t) + "-" + std::to_string(i);
        auto r = client.post_json(server.url("/port"), body);
        if (r && r->body == body) {
          ++good;
        } else {
          std::lock_guard lock(mutex);
          ADD_FAILURE() << body << ": " << (r ? "answer " + r->body : r.error().message);
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 60);
}

// Rounds of requests in flight at once to two endpoints: each round goes out on the connections
// the round before kept open to the same endpoint, as many as were in flight there.
TEST(HttpClient, ConcurrentRoundsKeepEachEndpointsConnections) {
  constexpr int kPerEndpoint = 24;
  constexpr int kRounds = 4;
  struct Endpoint {
    std::mutex mutex;
    std::vector<int> ports;
    std::unique_ptr<LocalServer> server;
  };
  Endpoint endpoints[2];
  for (auto& e : endpoints) {
    auto s = std::make_unique<httplib::Server>();
    // A worker per kept connection, so none waits for another to close.
    s->new_task_queue = [] { return new httplib::ThreadPool(2 * kPerEndpoint); };
    add_port_route(*s, e.mutex, e.ports);
    e.server = std::make_unique<LocalServer>(std::move(s), 5);
  }
  std::atomic<int> good{0};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kPerEndpoint; ++t)
      threads.emplace_back([&, t] {
        const std::string body = std::to_string(round) + "-" + std::to_string(t);
        auto r = Client().post_json(endpoints[t % 2].server->url("/port"), body);
        if (r && r->body == body)
          ++good;
        else
          ADD_FAILURE() << body << ": " << (r ? "answer " + r->body : r.error().message);
      });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(good.load(), 2 * kPerEndpoint * kRounds);
  for (auto& e : endpoints) {
    std::lock_guard lock(e.mutex);
    ASSERT_EQ(e.ports.size(), static_cast<std::size_t>(kPerEndpoint * kRounds));
    EXPECT_LE(std::set<int>(e.ports.begin(), e.ports.end()).size(), static_cast<std::size_t>(kPerEndpoint));
  }
}

// A peer that answers one request per connection with a keep-alive reply, then closes the
// connection itself: the client must notice the dead kept connection and open a new one.
TEST(HttpClient, AConnectionThePeerClosedIsReplacedSilently) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  std::mutex mutex;
  std::condition_variable cv;
  int closed = 0;
  std::thread peer([&] {
    for (int n = 0; n < 3; ++n) {
      const int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::recv(c, buf, sizeof buf, 0);
        if (got <= 0) break;
        head.append(buf, static_cast<std::size_t>(got));
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
      std::lock_guard lock(mutex);
      ++closed;
      cv.notify_all();
    }
  });
  const Client client;
  for (int n = 1; n <= 3; ++n) {
    auto r = client.get(url);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->body, "ok");
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return closed >= n; });
  }
  peer.join();
  ::close(listener);
}

// A raw loopback peer serving one connection at a time. It reads each request whole and does
// what its script says for the n-th request it read (0-based; past the script, `otherwise`). Every answer's body is
// that request's number, so a caller can tell whether some request reached the peer twice.
class ScriptedPeer {
 public:
  enum class Act {
    Answer,           // keep-alive answer
    AnswerThenClose,  // keep-alive answer, then the peer closes
    CloseUnanswered,  // closes without a byte of answer
    ResetUnanswered,  // resets the connection without a byte of answer
    CutOffAnswer,     // head and part of the body, then closes
  };

  explicit ScriptedPeer(std::vector<Act> script, Act otherwise = Act::Answer)
      : script_(std::move(script)), otherwise_(otherwise) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0)
      std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    {
      // A connection the client keeps open would hold the peer in recv.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  void serve() {
    while (true) {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) {
          ::close(c);
          return;
        }
        current_ = c;
        ++connections_;
      }
      const bool keep_serving = serve_connection(c);
      {
        std::lock_guard lock(mutex_);
        current_ = -1;
      }
      ::close(c);
      if (!keep_serving) return;
    }
  }

  // False once the peer is stopping.
  bool serve_connection(int c) {
    const auto stopping = [this] {
      std::lock_guard lock(mutex_);
      return stopping_;
    };
    std::string pending;
    while (true) {
      // One request: the head, then Content-Length bytes of body.
      std::size_t head_end;
      while ((head_end = pending.find("\r\n\r\n")) == std::string::npos)
        if (!receive(c, pending)) return !stopping();
      std::size_t body = 0;
      const auto lower = [](std::string t) {
        for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return t;
      };
      const std::string head = lower(pending.substr(0, head_end));
      if (const auto at = head.find("content-length:"); at != std::string::npos)
        body = std::stoul(head.substr(at + 15));
      while (pending.size() < head_end + 4 + body)
        if (!receive(c, pending)) return !stopping();
      pending.erase(0, head_end + 4 + body);

      int n;
      {
        std::lock_guard lock(mutex_);
        n = requests_++;
      }
      const Act act = static_cast<std::size_t>(n) < script_.size() ? script_[n] : otherwise_;
      const std::string number = std::to_string(n);
      switch (act) {
        case Act::Answer:
        case Act::AnswerThenClose: {
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(number.size()) +
                                    "\r\nConnection: keep-alive\r\n\r\n" + number;
          (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
          if (act == Act::AnswerThenClose) return true;
          break;
        }
        case Act::CloseUnanswered:
          return true;
        case Act::ResetUnanswered: {
          const linger hard{1, 0};
          ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          return true;
        }
        case Act::CutOffAnswer: {
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: keep-alive\r\n\r\n" + number;
          (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
          return true;
        }
      }
    }
  }

  static bool receive(int c, std::string& into) {
    char buf[4096];
    const auto got = ::recv(c, buf, sizeof buf, 0);
    if (got <= 0) return false;
    into.append(buf, static_cast<std::size_t>(got));
    return true;
  }

  const std::vector<Act> script_;
  const Act otherwise_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  int current_ = -1;
  int requests_ = 0;
  int connections_ = 0;
  std::thread thread_;
};

// A kept connection the peer drops as the next request arrives: that request is sent once more
// on a new connection, and only when not a byte of its answer had come back.
TEST(HttpClient, ARequestLostOnAKeptConnectionIsSentOnceMoreOnlyWhenNothingCameBack) {
  using Act = ScriptedPeer::Act;
  struct Case {
    const char* name;
    std::vector<Act> script;
    // Per call: the answer's body, or empty for a failure.
    std::vector<std::string> answers;
    int connections;
  };
  const Case cases[] = {
      {"closed unanswered", {Act::Answer, Act::CloseUnanswered}, {"0", "2", "3"}, 2},
      {"reset unanswered", {Act::Answer, Act::ResetUnanswered}, {"0", "2", "3"}, 2},
      {"closed after answering",
       {Act::AnswerThenClose, Act::AnswerThenClose, Act::AnswerThenClose},
       {"0", "1", "2", "3"},
       4},
      // The answer had started: never sent again, so the next request is the peer's third.
      {"answer cut off", {Act::Answer, Act::CutOffAnswer}, {"0", "", "2"}, 2},
      // A new connection that gets nothing is not tried again either.
      {"first connection closed unanswered", {Act::CloseUnanswered}, {"", "1"}, 2},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer(c.script);
    const Client client;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      // POST, as the JSON-RPC calls go out.
      auto r = client.post_json(peer.url(), R"({"n":)" + std::to_string(i) + "}");
      if (c.answers[i].empty()) {
        EXPECT_FALSE(r.has_value()) << c.name << " call " << i;
      } else {
        ASSERT_TRUE(r.has_value()) << c.name << " call " << i << ": " << r.error().message;
        EXPECT_EQ(r->body, c.answers[i]) << c.name << " call " << i;
      }
    }
    EXPECT_EQ(peer.connections(), c.connections) << c.name;
  }
}

// A request marked `once` (a signed transaction) is never sent again: the peer dropping it
// unanswered is a failure the caller sees, and not one of "never sent".
TEST(HttpClient, ARequestMarkedOnceIsNeverRepeated) {
  using Act = ScriptedPeer::Act;
  ScriptedPeer peer({Act::CloseUnanswered});
  const Client client;
  Request once{Method::Post, peer.url(), {}, {{"Content-Type", "application/json"}}, R"({"n":0})"};
  once.once = true;
  auto lost = client.send(once);
  ASSERT_FALSE(lost.has_value());
  EXPECT_NE(lost.error().kind, ErrorKind::Connect);
  auto next = client.post_json(peer.url(), R"({"n":1})");
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_EQ(next->body, "1");  // the peer's second request: the first was not repeated
  EXPECT_EQ(peer.connections(), 2);
}

TEST(HttpClient, AFailedRequestKeepsItsErrorText) {
  using Act = ScriptedPeer::Act;
  {
    ScriptedPeer peer({Act::CloseUnanswered});
    auto r = Client().post_json(peer.url(), "{}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Transport);
    EXPECT_EQ(r.error().message, "error sending request: Server returned nothing (no headers, no data)");
    EXPECT_FALSE(r.error().after_head());
  }
  {
    ScriptedPeer peer({Act::Answer, Act::CutOffAnswer});
    const Client client;
    ASSERT_TRUE(client.post_json(peer.url(), "{}"));
    auto r = client.post_json(peer.url(), "{}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Transport);
    EXPECT_EQ(r.error().status, 200);
    EXPECT_EQ(r.error().message.rfind("error reading response body: ", 0), 0u) << r.error().message;
  }
}

// Many threads on one client against a peer that drops every connection after one answer:
// every request is answered, and none reaches the peer twice.
TEST(HttpClient, EveryRequestSucceedsWhileThePeerKeepsClosingConnections) {
  ScriptedPeer peer({}, ScriptedPeer::Act::AnswerThenClose);
  const Client client;
  std::mutex mutex;
  std::set<std::string> answers;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        auto r = client.post_json(peer.url(), "{}");
        std::lock_guard lock(mutex);
        if (r)
          answers.insert(r->body);
        else
          ADD_FAILURE() << r.error().message;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers.size(), 160u);
  EXPECT_EQ(peer.requests(), 160);
}

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the listing's own
}

// Rounds of many requests in flight at once, each on a new client as the syncs send them, against
// a peer that closes every kept connection after a second of quiet: once it has, the pool keeps
// none of them, and the process's descriptors come back to where they were before.
TEST(HttpClient, DescriptorsComeBackAfterThePeerClosedTheKeptConnections) {
  constexpr int kInFlight = 48;
  constexpr int kRounds = 3;
  auto s = std::make_unique<httplib::Server>();
  s->new_task_queue = [] { return new httplib::ThreadPool(2 * kInFlight); };
  s->Post("/", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(R"({"jsonrpc":"2.0","result":{"context":{"slot":1},"value":5},"id":)" + req.body + "}",
                    "application/json");
  });
  LocalServer server(std::move(s), 1);
  const Client warm;
  const int rest = open_descriptors();
  int peak = rest;
  std::atomic<int> good{0};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kInFlight; ++t)
      threads.emplace_back([&, t] {
        auto r = Client().post_json(server.url("/"), std::to_string(t));
        if (r && r->ok())
          ++good;
        else
          ADD_FAILURE() << (r ? "status " + std::to_string(r->status) : r.error().message);
      });
    for (auto& t : threads) t.join();
    peak = std::max(peak, open_descriptors());
  }
  EXPECT_EQ(good.load(), kInFlight * kRounds);
  // The connections stayed open between the rounds.
  EXPECT_GE(peak, rest + kInFlight);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int now = open_descriptors();
  while (now > rest + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    now = open_descriptors();
  }
  EXPECT_LE(now, rest + 2) << "at rest " << rest << ", at the peak " << peak;
  // The next request still gets its answer, on a new connection.
  auto r = Client().post_json(server.url("/"), "1");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->ok());
}

}  // namespace
}  // namespace halvek::http
