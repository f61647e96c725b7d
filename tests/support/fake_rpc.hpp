#pragma once
// Peer 1: a scripted Solana JSON-RPC server on 127.0.0.1 (ephemeral port), for error paths
// and exact request parameters. Each method has a handler (defaults below, replaceable with
// `on`); one-shot replies queued with `push` are served first, in order. Every request is
// logged. Failure replies: a JSON-RPC error object, any HTTP status (429 with Retry-After),
// a delay, a connection dropped mid-answer.
//
// Defaults: getLatestBlockhash (a fixed hash), sendTransaction (decodes and keeps the
// transaction, answers its first signature), getSignatureStatuses (finalized for sent
// transactions, null otherwise), isBlockhashValid (true, see set_blockhash_valid), getHealth
// ("ok"), getBalance (0), getMinimumBalanceForRentExemption (the real rent formula),
// getAccountInfo (no account at any address).
// Unknown methods answer -32601. A JSON array is a batch: an answer per call in one list; a
// scripted HTTP reply or dropped connection of any of its calls is the whole exchange's.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/solana/transaction.hpp"

namespace halvek::testing {

struct RpcReply {
  enum class Kind { Result, Error, Http, Close };
  Kind kind = Kind::Result;
  json::Json result;                                         // Result
  std::int64_t code = 0;                                     // Error
  std::string message;                                       // Error
  json::Json data;                                           // Error: left out when null
  int status = 200;                                          // Http
  std::string body;                                          // Http
  std::vector<std::pair<std::string, std::string>> headers;  // Http
  std::chrono::milliseconds delay{0};                        // before answering, any kind

  RpcReply() = default;
  RpcReply(json::Json value) : result(std::move(value)) {}  // NOLINT: a handler may return a plain result

  static RpcReply ok(json::Json result);
  static RpcReply error(std::int64_t code, std::string message, json::Json data = nullptr);
  static RpcReply http(int status, std::string body = {},
                       std::vector<std::pair<std::string, std::string>> headers = {});
  static RpcReply too_many_requests(std::optional<int> retry_after_seconds = std::nullopt);
  // Sends the status line and headers, then closes before the body.
  static RpcReply closed();
  RpcReply after(std::chrono::milliseconds wait) &&;
};

struct RpcCall {
  std::string method;
  json::Json params;  // null when the request had none
  bool has_params = false;
  std::string body;  // the raw request body
};

class FakeRpc {
 public:
  using Handler = std::function<RpcReply(const json::Json& params)>;
  struct Options {
    bool tls = false;  // https://localhost with a throw-away certificate; see ca_file()
  };

  FakeRpc();
  explicit FakeRpc(Options options);
  ~FakeRpc();
  FakeRpc(const FakeRpc&) = delete;
  FakeRpc& operator=(const FakeRpc&) = delete;

  std::string url() const;
  // The certificate to trust for a TLS fake (empty otherwise).
  std::string ca_file() const;

  void on(std::string method, Handler handler);
  // The handler that `method` has now, to wrap it; empty for a method without one.
  Handler handler(std::string_view method) const;
  void on_result(std::string method, json::Json result);
  // Serves `reply` to the next `times` calls of `method`, before its handler.
  void push(std::string method, RpcReply reply, int times = 1);

  std::vector<RpcCall> calls() const;
  std::vector<RpcCall> calls(std::string_view method) const;
  std::size_t count(std::string_view method) const;
  void clear_calls();

  // State of the default handlers.
  solana::Hash blockhash() const;
  void set_blockhash_valid(bool valid);
  std::vector<solana::Transaction> sent_transactions() const;

  // {"context":{"slot":slot},"value":value}, as context-carrying methods answer.
  static json::Json with_context(json::Json value, std::uint64_t slot = 1);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvek::testing
