#include "support/fake_rpc.hpp"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/encoding/base64.hpp"
#include "support/tls_cert.hpp"

namespace halvek::testing {

using json::Json;
using namespace std::chrono_literals;

RpcReply RpcReply::ok(Json result) { return RpcReply(std::move(result)); }

RpcReply RpcReply::error(std::int64_t code, std::string message, Json data) {
  RpcReply r;
  r.kind = Kind::Error;
  r.code = code;
  r.message = std::move(message);
  r.data = std::move(data);
  return r;
}

RpcReply RpcReply::http(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  RpcReply r;
  r.kind = Kind::Http;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

RpcReply RpcReply::too_many_requests(std::optional<int> retry_after_seconds) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (retry_after_seconds) headers.emplace_back("Retry-After", std::to_string(*retry_after_seconds));
  return http(429, "Too many requests", std::move(headers));
}

RpcReply RpcReply::closed() {
  RpcReply r;
  r.kind = Kind::Close;
  return r;
}

// Rvalue-qualified so it chains on a temporary, as in RpcReply::ok(x).after(50ms).
RpcReply RpcReply::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

struct FakeRpc::State {
  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  bool stopping = false;
  // std::less<> lets handlers and queues be found by a string_view method without building a
  // std::string.
  std::map<std::string, Handler, std::less<>> handlers;
  std::map<std::string, std::deque<RpcReply>, std::less<>> queued;
  std::vector<RpcCall> calls;
  std::vector<solana::Transaction> sent;
  std::set<std::string> sent_signatures;
  bool blockhash_valid = true;
  solana::Hash blockhash;

  std::unique_ptr<TlsCertificate> cert;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  void handle(const httplib::Request& req, httplib::Response& res);
  // Logs one call and finds its reply (queued first, then the handler), waiting its delay.
  RpcReply reply_to(const Json& request, const std::string& body);
  void handle_batch(const Json& batch, const std::string& body, httplib::Response& res);
  void install_defaults();
};

Json FakeRpc::with_context(Json value, std::uint64_t slot) {
  return Json{{"context", {{"slot", slot}}}, {"value", std::move(value)}};
}

void FakeRpc::State::install_defaults() {
  solana::Hash::Bytes bytes;
  // The default blockhash is a fixed byte pattern, the same in every instance; blockhash() returns
  // it for tests to compare against.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  blockhash = solana::Hash(bytes);

  handlers["getLatestBlockhash"] = [this](const Json&) -> RpcReply {
    std::lock_guard lock(mutex);
    return with_context({{"blockhash", blockhash.to_base58()}, {"lastValidBlockHeight", 300}});
  };
  handlers["isBlockhashValid"] = [this](const Json&) -> RpcReply {
    std::lock_guard lock(mutex);
    return with_context(blockhash_valid);
  };
  handlers["getHealth"] = [](const Json&) -> RpcReply { return Json("ok"); };
  handlers["getAccountInfo"] = [](const Json&) -> RpcReply { return with_context(nullptr); };
  handlers["getBalance"] = [](const Json&) -> RpcReply { return with_context(0); };
  handlers["getMinimumBalanceForRentExemption"] = [](const Json& params) -> RpcReply {
    if (!params.is_array() || params.empty() || !params[0].is_number_unsigned())
      return RpcReply::error(-32602, "Invalid params");
    // The amount is (data length + 128) * 6960. For example, 0 bytes gives 890880 and 165 bytes
    // gives 2039280.
    return Json((params[0].get<std::uint64_t>() + 128) * 6960);
  };
  handlers["sendTransaction"] = [this](const Json& params) -> RpcReply {
    if (!params.is_array() || params.empty() || !params[0].is_string())
      return RpcReply::error(-32602, "Invalid params");
    auto bytes = encoding::base64_decode(params[0].get<std::string>());
    if (!bytes) return RpcReply::error(-32602, "invalid transaction: not base64");
    auto tx = solana::Transaction::deserialize(*bytes);
    // An unsigned transaction is refused before signature() is read.
    if (!tx || tx->signatures.empty()) return RpcReply::error(-32602, "invalid transaction: failed to deserialize");
    const std::string sig = tx->signature().to_base58();
    std::lock_guard lock(mutex);
    sent.push_back(*tx);
    // sent keeps every submission, repeats included, while sent_signatures holds each signature
    // once for the status lookup.
    sent_signatures.insert(sig);
    return Json(sig);
  };
  handlers["getSignatureStatuses"] = [this](const Json& params) -> RpcReply {
    if (!params.is_array() || params.empty() || !params[0].is_array()) return RpcReply::error(-32602, "Invalid params");
    Json value = Json::array();
    std::lock_guard lock(mutex);
    for (const auto& sig : params[0]) {
      // Statuses line up with the requested list: each known signature gets a finalized entry
      // without error, and any other element gets null.
      if (sig.is_string() && sent_signatures.contains(sig.get<std::string>()))
        value.push_back({{"slot", 1},
                         {"confirmations", nullptr},
                         {"err", nullptr},
                         {"status", {{"Ok", nullptr}}},
                         {"confirmationStatus", "finalized"}});
      else
        value.push_back(nullptr);
    }
    return with_context(std::move(value));
  };
}

namespace {

bool is_request(const Json& body) {
  // A call needs a string method and jsonrpc exactly "2.0"; a missing version counts as not a
  // request.
  return body.is_object() && body.contains("method") && body["method"].is_string() &&
         body.value("jsonrpc", "") == "2.0";
}

Json answer_json(const RpcReply& reply, const Json& id) {
  if (reply.kind == RpcReply::Kind::Error) {
    Json error = {{"code", reply.code}, {"message", reply.message}};
    // A null data is left out, so a scripted error without data carries only code and message.
    if (!reply.data.is_null()) error["data"] = reply.data;
    return Json{{"jsonrpc", "2.0"}, {"error", error}, {"id", id}};
  }
  return Json{{"jsonrpc", "2.0"}, {"result", reply.result}, {"id", id}};
}

void send_reply(const RpcReply& reply, const std::string& content, httplib::Response& res) {
  switch (reply.kind) {
    case RpcReply::Kind::Result:
    case RpcReply::Kind::Error:
      res.set_content(content, "application/json");
      break;
    case RpcReply::Kind::Http:
      res.status = reply.status;
      for (const auto& [name, value] : reply.headers) res.set_header(name, value);
      res.set_content(reply.body, "application/json");
      break;
    case RpcReply::Kind::Close:
      // A provider that fails before writing anything makes the server drop the connection
      // after the headers.
      res.set_content_provider(1024, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      break;
  }
}

constexpr const char* kInvalidRequest =
    R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":null})";

}  // namespace

RpcReply FakeRpc::State::reply_to(const Json& request, const std::string& body) {
  RpcCall call;
  call.method = request["method"].get<std::string>();
  call.has_params = request.contains("params");
  // Absent params are logged as null with has_params false, so tests can tell missing params from
  // an explicit null.
  call.params = call.has_params ? request["params"] : Json();
  call.body = body;

  std::optional<RpcReply> reply;
  Handler handler;
  {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    // A queued reply is consumed once; when a method's queue is empty, its calls fall back to the
    // handler again.
    if (auto q = queued.find(call.method); q != queued.end() && !q->second.empty()) {
      reply = std::move(q->second.front());
      q->second.pop_front();
    } else if (auto h = handlers.find(call.method); h != handlers.end()) {
      // The handler is copied out and run after the lock is released, because default handlers
      // take the same non-recursive mutex themselves.
      handler = h->second;
    }
  }
  if (!reply) reply = handler ? handler(call.params) : RpcReply::error(-32601, "Method not found");

  if (reply->delay > 0ms) {
    // Interruptible, so that stopping the server never waits for a scripted delay.
    std::unique_lock lock(mutex);
    // The predicate is checked first, so a delayed reply that starts after the stop answers
    // without waiting.
    stopping_cv.wait_for(lock, reply->delay, [this] { return stopping; });
  }
  return *reply;
}

void FakeRpc::State::handle(const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body);
  // A non-empty array is a batch; an empty array and unparsable JSON both fall through to the
  // invalid-request answer.
  if (body && body->is_array() && !body->empty()) return handle_batch(*body, req.body, res);
  if (!body || !is_request(*body)) {
    // Invalid requests still get HTTP 200, with a JSON-RPC error whose id is null.
    res.status = 200;
    res.set_content(kInvalidRequest, "application/json");
    return;
  }
  // A call without an id is answered with a null id; no call is treated as a notification.
  const Json id = body->contains("id") ? (*body)["id"] : Json();
  const RpcReply reply = reply_to(*body, req.body);
  // Http and Close replies also build a result answer here, but send_reply ignores that content
  // for those kinds.
  send_reply(reply, json::dump(answer_json(reply, id)), res);
}

// A batch as a node answers it: an answer per call in one list. A scripted HTTP failure or
// dropped connection of any call is the whole exchange's.
void FakeRpc::State::handle_batch(const Json& batch, const std::string& body, httplib::Response& res) {
  Json answers = Json::array();
  std::optional<RpcReply> whole;
  for (const auto& request : batch) {
    if (!is_request(request)) {
      // The invalid entry takes that call's place in the answer list, so the other answers keep
      // their order.
      answers.push_back(*json::parse(kInvalidRequest));
      continue;
    }
    const Json id = request.contains("id") ? request["id"] : Json();
    RpcReply reply = reply_to(request, body);
    if (reply.kind == RpcReply::Kind::Http || reply.kind == RpcReply::Kind::Close) {
      // Only the first Http or Close reply is used; later calls in the batch are still logged and
      // their queued replies consumed.
      if (!whole) whole = std::move(reply);
      continue;
    }
    answers.push_back(answer_json(reply, id));
  }
  // An empty content is passed, since neither kind uses it.
  if (whole) return send_reply(*whole, "", res);
  res.set_content(json::dump(answers), "application/json");
}

FakeRpc::FakeRpc() : FakeRpc(Options{}) {}

FakeRpc::FakeRpc(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.tls = options.tls;
  s.install_defaults();
  if (options.tls) {
    s.cert = make_self_signed_certificate({"DNS:localhost"});
    s.server = std::make_unique<httplib::SSLServer>(s.cert->cert_file.c_str(), s.cert->key_file.c_str());
  } else {
    s.server = std::make_unique<httplib::Server>();
  }
  // Clients keep connections open, so stopping waits up to this long for one. Not zero: the
  // server would then also drop a new connection whose request has not arrived within 10 ms.
  s.server->set_keep_alive_timeout(1);
  // Every POST path goes to the same handler, so the URL path plays no part in routing.
  s.server->Post(".*", [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); });
  // bind_to_any_port binds an ephemeral loopback port and returns it before the thread starts
  // listening.
  s.port = s.server->bind_to_any_port("127.0.0.1");
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  while (!s.server->is_running()) std::this_thread::sleep_for(1ms);
}

FakeRpc::~FakeRpc() {
  {
    std::lock_guard lock(state_->mutex);
    // stopping is set under the mutex before the notify, so a delay whose wait begins afterwards
    // sees it in the predicate.
    state_->stopping = true;
  }
  // Woken before stop, so delayed replies return at once instead of holding handler threads while
  // the server stops.
  state_->stopping_cv.notify_all();
  state_->server->stop();
  state_->thread.join();
}

std::string FakeRpc::url() const {
  // With TLS the host is localhost, the only name the certificate carries.
  return std::string(state_->tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(state_->port) + "/";
}

std::string FakeRpc::ca_file() const { return state_->cert ? state_->cert->cert_file : std::string(); }

void FakeRpc::on(std::string method, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handlers[std::move(method)] = std::move(handler);
}

FakeRpc::Handler FakeRpc::handler(std::string_view method) const {
  std::lock_guard lock(state_->mutex);
  auto h = state_->handlers.find(method);
  return h == state_->handlers.end() ? Handler() : h->second;
}

void FakeRpc::on_result(std::string method, Json result) {
  // The result is copied into the handler and returned unchanged on every call, whatever the
  // params.
  on(std::move(method), [result = std::move(result)](const Json&) -> RpcReply { return result; });
}

void FakeRpc::push(std::string method, RpcReply reply, int times) {
  std::lock_guard lock(state_->mutex);
  auto& q = state_->queued[std::move(method)];
  // times <= 0 queues nothing; the copies are answered one per call, after any replies already
  // queued.
  for (int i = 0; i < times; ++i) q.push_back(reply);
}

std::vector<RpcCall> FakeRpc::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::vector<RpcCall> FakeRpc::calls(std::string_view method) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RpcCall> out;
  for (const auto& c : state_->calls)
    if (c.method == method) out.push_back(c);
  return out;
}

std::size_t FakeRpc::count(std::string_view method) const { return calls(method).size(); }

void FakeRpc::clear_calls() {
  std::lock_guard lock(state_->mutex);
  // Clears only the call log; queued replies, handlers and sent transactions stay.
  state_->calls.clear();
}

solana::Hash FakeRpc::blockhash() const {
  std::lock_guard lock(state_->mutex);
  return state_->blockhash;
}

void FakeRpc::set_blockhash_valid(bool valid) {
  std::lock_guard lock(state_->mutex);
  state_->blockhash_valid = valid;
}

std::vector<solana::Transaction> FakeRpc::sent_transactions() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

}  // namespace halvek::testing
