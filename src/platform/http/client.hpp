#pragma once
// Blocking HTTP(S) client on libcurl. Only http and https are spoken, redirects included, and a
// request to an https URL follows redirects to https alone (a downgrade to http is refused);
// TLS peer and host-name verification are always on (the system CA store unless a CA file is
// given); answers larger than the cap are refused. Error texts never quote the URL, which may
// carry an API key. A Client is immutable: any thread may call it, also several at once.
// Connections stay open between requests and TLS sessions are resumed, across all clients of
// the process: each endpoint (scheme, host, port) has its own kept connections, as many as its
// requests in flight at once, and a request never shares a connection with another one in flight. A kept
// connection that the peer closed, or that sat unused for 30 seconds, is closed. A request that
// went out on a kept connection and got not one byte back is sent once more on a new one, unless
// it is marked `once`.
// `Request::query` is percent-encoded (RFC 3986); form-encoded queries come from http/form.hpp.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvek::http {

enum class Method { Get, Post };

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;
// Query parameters, percent-encoded and appended to the URL in this order.
using Query = std::vector<std::pair<std::string, std::string>>;

struct Request {
  Method method = Method::Get;
  std::string url;
  Query query;
  Headers headers;
  std::string body;  // sent only with Post
  // A shorter limit than the client's for this request alone.
  std::optional<std::chrono::milliseconds> timeout;
  // Sent at most once, on a new connection: a request that must not be repeated (a signed
  // transaction), whose lost answer then never stands for a stale kept connection.
  bool once = false;
};

struct Response {
  long status = 0;
  Headers headers;  // of the final answer, after redirects
  std::string body;

  bool ok() const { return status >= 200 && status < 300; }
  // The first header of that name, ignoring ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class ErrorKind {
  InvalidUrl,
  UnsupportedScheme,
  Timeout,
  Connect,
  Tls,
  TooLarge,
  TooManyRedirects,
  InsecureRedirect,
  Transport,
  Decode
};

struct Error {
  ErrorKind kind;
  std::string message;  // never contains the URL
  // The status of the answer whose head had arrived when its body failed (cut off, too slow,
  // too large); 0 when the failure came before any head.
  long status = 0;

  bool after_head() const { return status != 0; }
};

// The one text for an answer body that could not be read as what the caller expects. Readers
// use it in place of their own message, which may describe the body.
Error decode_error();

struct ClientOptions {
  std::chrono::milliseconds timeout = std::chrono::seconds(30);  // whole request, redirects included
  std::size_t max_response_bytes = std::size_t{64} << 20;        // decoded body
  std::optional<std::string> ca_file;                            // PEM trust anchors in place of the system store
  long max_redirects = 10;
  std::optional<std::chrono::milliseconds> connect_timeout;  // connecting alone; none: libcurl's own
  bool user_agent = true;                                    // false: no User-Agent header of our own
};

// Trust anchors for every client of the process that names no CA file of its own, in place of
// the system store. Only test drivers set it, before their first request; any thread.
void set_process_ca_file(std::string path);

// The seam through which higher layers reach the network; tests may substitute it.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual std::expected<Response, Error> send(const Request& request) const = 0;
};

class Client final : public Transport {
 public:
  explicit Client(ClientOptions options = {});
  // A client whose set-up was checked: fails when libcurl could not be initialised or the CA
  // file it would trust cannot be read.
  static std::expected<Client, Error> build(ClientOptions options = {});

  std::expected<Response, Error> send(const Request& request) const override;
  std::expected<Response, Error> get(std::string url, Query query = {}, Headers headers = {}) const;
  // POST with "Content-Type: application/json" (unless given in `headers`).
  std::expected<Response, Error> post_json(std::string url, std::string body, Headers headers = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

}  // namespace halvek::http
