#include "platform/http/client.hpp"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "halvek_version.hpp"

namespace halvek::http {
namespace {

#ifdef HALVEK_VERSION
constexpr const char* kUserAgent = "halvek/" HALVEK_VERSION;
#else
constexpr const char* kUserAgent = "halvek";
#endif

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// Idle easy handles shared by every client of the process, each kept with the origin (scheme,
// host and port) it last spoke to and the one connection it keeps open to it. A request takes the
// most recently used handle of its own origin and goes out on that handle's open connection: each
// endpoint has its own pool of kept-alive connections, one per request in flight at the busiest
// moment, up to kMaxIdle in all. A handle whose connection the peer closed, or that sat unused for
// kIdleLimit, is closed (a sweeper thread looks every kSweepEvery), so a quiet program holds no
// connections and no handles. All handles share TLS sessions and resolved names, so a new
// connection at least skips the full handshake. One thread uses a handle at a time; a handle
// leaves the pool reset, with no pointer into a past request. Never destroyed, so threads still
// sending while the process exits are safe.
class HandlePool {
 public:
  static constexpr auto kIdleLimit = std::chrono::seconds(30);

  static HandlePool& instance() {
    static auto* pool = new HandlePool();
    return *pool;
  }

  std::unique_ptr<CURL, EasyDeleter> take(const std::string& origin) {
    std::vector<std::unique_ptr<CURL, EasyDeleter>> dead;
    {
      std::lock_guard lock(mutex_);
      for (auto it = idle_.rbegin(); it != idle_.rend();) {
        if (it->origin != origin) {
          ++it;
          continue;
        }
        std::unique_ptr<CURL, EasyDeleter> h(it->handle);
        const bool alive = connection_alive(it->socket);
        it = std::make_reverse_iterator(idle_.erase(std::next(it).base()));
        if (alive) return h;
        dead.push_back(std::move(h));
      }
    }
    dead.clear();
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (h && share_ != nullptr) curl_easy_setopt(h.get(), CURLOPT_SHARE, share_);
    return h;
  }

  // A handle that kept no live connection closes at once; the least recently used beyond
  // kMaxIdle closes too, with its connection.
  void give_back(std::string origin, std::unique_ptr<CURL, EasyDeleter> h) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) socket = CURL_SOCKET_BAD;
    if (!connection_alive(socket)) return;
    curl_easy_reset(h.get());
    std::unique_ptr<CURL, EasyDeleter> dropped;
    {
      std::lock_guard lock(mutex_);
      idle_.push_back({std::move(origin), h.release(), socket, std::chrono::steady_clock::now()});
      if (idle_.size() > kMaxIdle) {
        dropped.reset(idle_.front().handle);
        idle_.erase(idle_.begin());
      }
      if (!sweeper_) {
        sweeper_ = true;
        std::thread([this] { sweep(); }).detach();
      }
    }
    wake_.notify_one();
  }

 private:
  // Above the most requests the program has in flight at once (the immediate commands' lanes,
  // the syncs' wallets in flight), so a busy moment keeps its connections for the next one.
  static constexpr std::size_t kMaxIdle = 128;
  static constexpr auto kSweepEvery = std::chrono::seconds(2);

  struct Idle {
    std::string origin;
    CURL* handle;
    curl_socket_t socket;  // its kept connection
    std::chrono::steady_clock::time_point since;
  };

  HandlePool() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &HandlePool::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &HandlePool::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  // An idle HTTP connection has nothing to say: a hang-up, an error or the peer's end of
  // writing means it is gone. Data waiting alone (a TLS alert, an HTTP/2 frame) is left to libcurl.
  static bool connection_alive(curl_socket_t socket) {
    if (socket == CURL_SOCKET_BAD) return false;
    pollfd p{socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
  }

  // Closes the handles that sat idle too long or whose peer hung up; sleeps while none is idle.
  void sweep() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (idle_.empty())
        wake_.wait(lock, [this] { return !idle_.empty(); });
      else
        wake_.wait_for(lock, kSweepEvery);
      const auto now = std::chrono::steady_clock::now();
      std::vector<std::unique_ptr<CURL, EasyDeleter>> closing;
      std::erase_if(idle_, [&](const Idle& i) {
        if (now - i.since < kIdleLimit && connection_alive(i.socket)) return false;
        closing.emplace_back(i.handle);
        return true;
      });
      if (closing.empty()) continue;
      lock.unlock();
      closing.clear();
      lock.lock();
    }
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HandlePool*>(user)->locks_[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<HandlePool*>(user)->locks_[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_;
  std::mutex locks_[kLocks];
  std::mutex mutex_;
  std::condition_variable wake_;
  bool sweeper_ = false;
  std::vector<Idle> idle_;  // least recently used first
};

// A pooled handle for one request to `origin`; back to the pool when the request is over.
struct PooledHandle {
  std::string origin;
  std::unique_ptr<CURL, EasyDeleter> handle;
  explicit PooledHandle(std::string o) : origin(std::move(o)), handle(HandlePool::instance().take(origin)) {}
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  ~PooledHandle() {
    if (handle) HandlePool::instance().give_back(std::move(origin), std::move(handle));
  }
  CURL* get() const { return handle.get(); }
  explicit operator bool() const { return static_cast<bool>(handle); }
};

std::mutex g_process_ca_mutex;
std::optional<std::string> g_process_ca_file;

std::optional<std::string> trust_anchors(const ClientOptions& options) {
  if (options.ca_file) return options.ca_file;
  std::lock_guard lock(g_process_ca_mutex);
  return g_process_ca_file;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Sink {
  Response* response;
  std::size_t cap;
  bool too_large = false;
  long pending_status = 0;  // of the answer whose header lines are arriving
  long head_status = 0;     // of the final answer once its head is complete
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->response->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;  // makes libcurl abort the transfer
  }
  sink->response->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // Every answer of a redirect chain starts with its status line; keep only the last one's headers.
  if (line.starts_with("HTTP/")) {
    sink->response->headers.clear();
    sink->pending_status = 0;
    sink->head_status = 0;
    if (const auto blank = line.find(' '); blank != std::string_view::npos && line.size() >= blank + 4)
      std::from_chars(line.data() + blank + 1, line.data() + blank + 4, sink->pending_status);
    return n;
  }
  if (trim_blanks(line).empty()) {
    // End of a head: interim answers and redirects that libcurl follows are not the reply.
    const long status = sink->pending_status;
    const bool followed = is_followed_redirect(status) && sink->response->header("Location").has_value();
    if (status >= 200 && !followed) sink->head_status = status;
    return n;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos)
    sink->response->headers.push_back(
        {std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
  return n;
}

// A failure that came back on a connection kept from an earlier request before a single byte
// of the answer did: the peer had closed that connection (or did so on seeing the request).
bool lost_on_kept_connection(CURLcode code, CURL* h, const Sink& sink) {
  if (code != CURLE_GOT_NOTHING && code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR) return false;
  long connects = -1;
  long header_bytes = -1;
  curl_off_t body_bytes = -1;
  if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK || connects != 0) return false;
  if (curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &header_bytes) != CURLE_OK || header_bytes != 0) return false;
  if (curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &body_bytes) != CURLE_OK || body_bytes != 0) return false;
  return sink.pending_status == 0 && sink.response->headers.empty() && sink.response->body.empty();
}

Error error_of(CURLcode code, CURL* handle, const char* detail, bool too_large, bool after_head) {
  if (too_large || code == CURLE_FILESIZE_EXCEEDED)
    return {ErrorKind::TooLarge, "response body exceeds the size limit"};
  if (after_head && code != CURLE_OPERATION_TIMEDOUT)
    return {ErrorKind::Transport, std::string("error reading response body: ") + curl_easy_strerror(code)};
  // curl_easy_strerror is a fixed text per code; the detail buffer is never quoted because it
  // names the host and port.
  const std::string text = curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {ErrorKind::Timeout, "request timed out"};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {ErrorKind::UnsupportedScheme, "unsupported URL scheme (only http and https are allowed)"};
    case CURLE_URL_MALFORMAT:
      return {ErrorKind::InvalidUrl, "invalid URL"};
    case CURLE_TOO_MANY_REDIRECTS:
      return {ErrorKind::TooManyRedirects, "too many redirects"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return {ErrorKind::Connect, "error sending request: " + text};
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = X509_V_OK;
      curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify);
      // libcurl checks the name itself and leaves no verify result for it; its detail text is only
      // looked at, never copied, because it may name the host.
      const bool name_mismatch = (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED) &&
                                 std::string_view(detail).find("host name") != std::string_view::npos;
      if (name_mismatch)
        return {ErrorKind::Tls, "TLS certificate verification failed: the certificate does not name the host"};
      if (verify != X509_V_OK)
        return {ErrorKind::Tls,
                std::string("TLS certificate verification failed: ") + X509_verify_cert_error_string(verify)};
      return {ErrorKind::Tls, "TLS certificate verification failed: " + text};
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
      return {ErrorKind::Tls, "TLS error: " + text};
    default:
      return {ErrorKind::Transport, "error sending request: " + text};
  }
}

// "scheme://host:port" of a parsed URL, the host in lower case: the key of its kept connections.
std::string origin_of(CURLU* url, const std::string& scheme) {
  std::string origin = scheme + "://";
  char* part = nullptr;
  if (curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    for (const char* c = part; *c != '\0'; ++c)
      origin += *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
    curl_free(part);
  }
  origin += ':';
  if (curl_url_get(url, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin += part;
    curl_free(part);
  }
  return origin;
}

std::string escape(CURL* handle, const std::string& text) {
  char* escaped = curl_easy_escape(handle, text.data(), static_cast<int>(text.size()));
  std::string out = escaped != nullptr ? escaped : "";
  curl_free(escaped);
  return out;
}

}  // namespace

Error decode_error() { return {ErrorKind::Decode, "error decoding response body"}; }

void set_process_ca_file(std::string path) {
  std::lock_guard lock(g_process_ca_mutex);
  g_process_ca_file = std::move(path);
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

Client::Client(ClientOptions options) : options_(std::move(options)) { global_init(); }

std::expected<Client, Error> Client::build(ClientOptions options) {
  if (global_init() != CURLE_OK)
    return std::unexpected(Error{ErrorKind::Transport, "libcurl could not be initialised"});
  if (const auto ca = trust_anchors(options); ca && !std::ifstream(*ca).is_open())
    return std::unexpected(Error{ErrorKind::Tls, "the CA file cannot be read"});
  return Client(std::move(options));
}

std::expected<Response, Error> Client::send(const Request& request) const {
  // First declared, so it goes back to the pool only after everything the request used.
  std::optional<PooledHandle> pooled;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::unexpected(Error{ErrorKind::Transport, "out of memory"});

  // The scheme is checked before anything is sent; CURLOPT_PROTOCOLS_STR below enforces the
  // same for libcurl itself and CURLOPT_REDIR_PROTOCOLS_STR for every redirect.
  std::string scheme_text;
  if (curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK)
    return std::unexpected(Error{ErrorKind::InvalidUrl, "invalid URL"});
  {
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
      return std::unexpected(Error{ErrorKind::InvalidUrl, "invalid URL"});
    scheme_text = scheme;
    curl_free(scheme);
    if (scheme_text != "http" && scheme_text != "https")
      return std::unexpected(
          Error{ErrorKind::UnsupportedScheme, "unsupported URL scheme (only http and https are allowed)"});
  }
  const bool secure = scheme_text == "https";
  auto& handle = pooled.emplace(origin_of(url.get(), scheme_text));
  if (!handle) return std::unexpected(Error{ErrorKind::Transport, "out of memory"});
  // Appended by hand: the URL API would re-case the percent escapes.
  std::string target = request.url.substr(0, request.url.find('#'));
  bool has_query = target.find('?') != std::string::npos;
  for (const auto& [name, value] : request.query) {
    target += has_query ? '&' : '?';
    has_query = true;
    target += escape(handle.get(), name) + "=" + escape(handle.get(), value);
  }

  CURL* h = handle.get();
  Response response;
  Sink sink{&response, options_.max_response_bytes};

  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once on TLS, never off it: a redirect to http would hand the body (a signed transaction, an
  // API key in the URL) to anyone on the path.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const auto ca_file = trust_anchors(options_);
  if (ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);  // only that file, not the system directory too
  }
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM: safe on any thread
  const auto timeout = request.timeout ? std::min(*request.timeout, options_.timeout) : options_.timeout;
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (options_.connect_timeout)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout->count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_response_bytes));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
  // One kept connection per handle, never reused after the pool's idle limit.
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(HandlePool::kIdleLimit.count()));
  if (options_.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& header : request.headers) {
    const std::string line = header.name + ": " + header.value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return std::unexpected(Error{ErrorKind::Transport, "out of memory"});
    headers.release();
    headers.reset(next);
  }
  if (request.method == Method::Post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl would otherwise wait for "100 Continue" on larger bodies.
    curl_slist* next = curl_slist_append(headers.get(), "Expect:");
    if (next == nullptr) return std::unexpected(Error{ErrorKind::Transport, "out of memory"});
    headers.release();
    headers.reset(next);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  if (request.once) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  const auto started = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(h);
  if (!request.once && lost_on_kept_connection(code, h, sink)) {
    // Once, on a new connection, within what is left of the time limit. Safe because nothing
    // of the answer came back and the request is not marked `once`.
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    response = Response{};
    sink = Sink{&response, options_.max_response_bytes};
    detail[0] = '\0';
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>((timeout - spent).count())));
    code = curl_easy_perform(h);
  }
  // The URL's own scheme was checked above: a refused one came from a redirect.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && secure)
    return std::unexpected(
        Error{ErrorKind::InsecureRedirect, "redirect from https to a URL that is not https refused"});
  if (code != CURLE_OK) {
    Error error = error_of(code, h, detail, sink.too_large, sink.head_status != 0);
    error.status = sink.head_status;
    return std::unexpected(std::move(error));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::expected<Response, Error> Client::get(std::string url, Query query, Headers headers) const {
  return send(Request{Method::Get, std::move(url), std::move(query), std::move(headers), {}});
}

std::expected<Response, Error> Client::post_json(std::string url, std::string body, Headers headers) const {
  bool has_type = false;
  for (const auto& h : headers) has_type = has_type || iequals(h.name, "Content-Type");
  if (!has_type) headers.push_back({"Content-Type", "application/json"});
  return send(Request{Method::Post, std::move(url), {}, std::move(headers), std::move(body)});
}

}  // namespace halvek::http
