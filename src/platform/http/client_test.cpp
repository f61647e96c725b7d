#include "platform/http/client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/json/json.hpp"
#include "support/tls_cert.hpp"

namespace halvek::http {
namespace {

using namespace std::chrono_literals;

// A loopback server on an ephemeral port, stopped and joined by the destructor.
class LocalServer {
 public:
  explicit LocalServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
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

}  // namespace
}  // namespace halvek::http
