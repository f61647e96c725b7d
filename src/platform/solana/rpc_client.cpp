/*
 * Talks to a Solana JSON-RPC node over HTTP POST. Each request gets an id from one process-wide
 * counter, goes out through exchange (which retries rate-limited answers within one time budget),
 * and its answer's id is checked before the result is taken. Typed getters turn results into
 * balances, blockhashes, accounts (base64 or base64+zstd data, capped at 10 MiB), token amounts
 * and signature statuses; any answer of the wrong shape becomes an InvalidResponse error.
 * send_transaction sends once and checks the node's signature against the transaction's own.
 * send_and_confirm_transaction then polls statuses and blockhash validity until the commitment is
 * met, the blockhash expires or the confirm deadline passes, and it uses the error's kind and
 * unsent flag to decide whether a failed send may still land.
 */
#include "platform/solana/rpc_client.hpp"

#include <zstd.h>

#include <atomic>
#include <charconv>
#include <thread>

#include "platform/encoding/base58.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/http/status.hpp"
#include "platform/json/record.hpp"
#include "platform/solana/refusal.hpp"
#include "platform/util/try.hpp"

namespace halvek::solana {
namespace {

// The node's token amount; TokenAmount holds a missing text as "".
struct UiTokenAmount {
  std::string amount;
  std::uint8_t decimals = 0;
  std::optional<double> ui_amount;
  std::optional<std::string> ui_amount_string;
};
// Binds each field to its camel-case JSON key for json::read_record, which get_token_supply uses
// on the node's "value".
HALVEK_JSON_RECORD(UiTokenAmount, "UiTokenAmount", Keyed, json::field<&UiTokenAmount::amount>("amount"),
                   json::field<&UiTokenAmount::decimals>("decimals"),
                   json::field<&UiTokenAmount::ui_amount>("uiAmount"),
                   json::field<&UiTokenAmount::ui_amount_string>("uiAmountString"));

using json::Json;
using namespace std::chrono_literals;

// Accounts hold at most 10 MiB of data.
constexpr std::size_t kMaxAccountData = std::size_t{10} << 20;

// Shared by every RpcClient in the process and starting at 1: fetch_add gives each call its own
// id, and call_batch reserves a contiguous block of them in one step.
std::atomic<std::uint64_t> next_request_id{1};

Error invalid_response(std::string_view what) {
  return make_error(ErrorKind::InvalidResponse, "invalid RPC response: " + std::string(what));
}

// Each phrase starts with a space so it can follow the number directly; an unlisted status yields
// "", so 418 reads as "(418)".
const char* reason_phrase(long status) {
  switch (status) {
    case 400:
      return " Bad Request";
    case 401:
      return " Unauthorized";
    case 403:
      return " Forbidden";
    case 404:
      return " Not Found";
    case 405:
      return " Method Not Allowed";
    case 408:
      return " Request Timeout";
    case 413:
      return " Payload Too Large";
    case 429:
      return " Too Many Requests";
    case 500:
      return " Internal Server Error";
    case 502:
      return " Bad Gateway";
    case 503:
      return " Service Unavailable";
    case 504:
      return " Gateway Timeout";
    default:
      return "";
  }
}

// Example: 503 gives "HTTP status server error (503 Service Unavailable)"; a status below 400 is
// labelled "unexpected". http_status is kept so that may_have_been_sent and refused_request can
// test it.
Error http_status_error(long status) {
  const char* side = status >= 500 ? "server" : status >= 400 ? "client" : "unexpected";
  Error e = make_error(ErrorKind::HttpStatus, std::string("HTTP status ") + side + " error (" + std::to_string(status) +
                                                  reason_phrase(status) + ")");
  e.http_status = status;
  return e;
}

// unsent is true only for connect, TLS, bad-URL and unsupported-scheme failures, where no request
// reached the node; any other transport failure, such as a timeout, leaves it false.
Error transport_error(const http::Error& error) {
  Error e = make_error(ErrorKind::Transport, error.message);
  e.unsent = error.kind == http::ErrorKind::Connect || error.kind == http::ErrorKind::Tls ||
             error.kind == http::ErrorKind::InvalidUrl || error.kind == http::ErrorKind::UnsupportedScheme;
  return e;
}

// A failed sendTransaction whose request may still have reached the node: its answer was lost
// or garbled, not a refusal.
bool may_have_been_sent(const Error& error) {
  // Example: a 502 or an unparsable body counts as possibly sent, because the node may have taken
  // the transaction before the answer failed; a 429, any other 4xx, or an RPC error object counts
  // as not sent.
  switch (error.kind) {
    case ErrorKind::Transport:
      return !error.unsent;
    case ErrorKind::HttpStatus:
      return error.http_status >= 500;
    case ErrorKind::InvalidResponse:
      return true;
    default:
      return false;
  }
}

// Builds the message from the JSON-RPC error object. Example:
// {"code":-1,"message":"x","data":{"logs":["a","b"]}} gives "RPC response error -1: x [2 log
// messages]", sets rpc_code to -1 and fills logs with both lines.
Error rpc_error(const Json& error) {
  // Both pointers stay null when the error is not an object, so a bare string or number error
  // still yields a message.
  const Json* code = error.is_object() && error.contains("code") ? &error["code"] : nullptr;
  const Json* message = error.is_object() && error.contains("message") ? &error["message"] : nullptr;
  Error e = make_error(ErrorKind::RpcResponse, "");
  std::string text = "RPC response error";
  // A missing or non-integer code leaves rpc_code empty and puts no number in the text.
  if (code != nullptr && code->is_number_integer()) {
    e.rpc_code = code->get<std::int64_t>();
    text += " " + std::to_string(*e.rpc_code);
  }
  text += ": ";
  // When message is absent or not a string, the whole error object is dumped as JSON in its place.
  text += http::peer_text(message != nullptr && message->is_string() ? message->get<std::string>() : json::dump(error));
  // A failed preflight carries the program logs; the text names only their number.
  if (error.is_object() && error.contains("data") && error["data"].is_object()) {
    const Json& data = error["data"];
    // transaction_err holds err as dumped JSON text, so a string error is stored with its quotes;
    // already_processed and with_cause depend on this form.
    if (data.contains("err") && !data["err"].is_null()) e.transaction_err = json::dump(data["err"]);
    // Non-string log lines are skipped, and the count shown is that of the lines kept.
    if (data.contains("logs") && data["logs"].is_array()) {
      for (const auto& line : data["logs"])
        if (line.is_string()) e.logs.push_back(line.get<std::string>());
      text += " [" + std::to_string(e.logs.size()) + " log messages]";
    } else if (auto behind = data.contains("numSlotsBehind") ? json::read_integer<std::uint64_t>(data["numSlotsBehind"])
                                                             : std::unexpected(std::string());
               behind) {
      // numSlotsBehind is reported only when there is no logs array; if it is not a readable
      // integer, nothing is added.
      text += " [" + std::to_string(*behind) + " slots behind]";
    }
  }
  e.message = std::move(text);
  return e;
}

// "value" of a result that comes with a context.
std::expected<const Json*, Error> value_of(const Json& result) {
  // The pointer refers into result, so the caller must keep result alive while it uses the value.
  if (!result.is_object() || !result.contains("value")) return std::unexpected(invalid_response("missing value"));
  return &result["value"];
}

// The text from json::read_integer follows the field name, e.g. "balance: ..." inside the
// invalid-response message.
std::expected<std::uint64_t, Error> read_u64(const Json& v, std::string_view what) {
  auto n = json::read_integer<std::uint64_t>(v);
  if (!n) return std::unexpected(invalid_response(std::string(what) + ": " + n.error()));
  return *n;
}

// Gives the config object {"commitment":"<level>"} that most methods pass as their last parameter.
Json commitment_config(Commitment c) { return Json{{"commitment", to_string(c)}}; }

// Any other text gives nullopt, and SignatureStatus::satisfies then falls back to the confirmation
// count.
std::optional<Commitment> commitment_of(std::string_view text) {
  if (text == "processed") return Commitment::Processed;
  if (text == "confirmed") return Commitment::Confirmed;
  if (text == "finalized") return Commitment::Finalized;
  return std::nullopt;
}

// Streams through ZSTD_decompressStream one output chunk at a time, so frames written without a
// content size still decode. Concatenated frames are read in turn, because the loop only ends once
// all input is used.
std::expected<std::vector<std::uint8_t>, Error> zstd_decompress(std::span<const std::uint8_t> input) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return std::unexpected(invalid_response("zstd: out of memory"));
  std::vector<std::uint8_t> out;
  // ZSTD_DStreamOutSize is the library's suggested output size, large enough for one full block
  // per call.
  std::vector<std::uint8_t> chunk(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  for (;;) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    // A hint of 0 means the current frame is fully decoded and flushed; any other value means the
    // frame needs more input or output.
    const std::size_t hint = ZSTD_decompressStream(ctx.get(), &o, &in);
    if (ZSTD_isError(hint)) return std::unexpected(invalid_response(std::string("zstd: ") + ZSTD_getErrorName(hint)));
    // The cap bounds what a small hostile frame can make us allocate.
    if (out.size() + o.pos > kMaxAccountData) return std::unexpected(invalid_response("account data too large"));
    out.insert(out.end(), chunk.data(), chunk.data() + o.pos);
    // With all input used, a hint of 0 ends the loop. A full chunk may still hold pending output,
    // so it loops to drain it; a chunk left partly empty means the decoder wants input that does
    // not exist.
    if (in.pos == in.size) {
      if (hint == 0) return out;  // the last frame is complete
      if (o.pos < o.size) return std::unexpected(invalid_response("zstd: truncated frame"));
    }
  }
}

// Expects ["text","encoding"] and decodes base64 for both encodings it accepts. Example:
// ["AQID","base64"] gives bytes {1,2,3}; "base64+zstd" then runs those bytes through
// zstd_decompress, and any other encoding is rejected.
std::expected<std::vector<std::uint8_t>, Error> account_data(const Json& data) {
  if (!data.is_array() || data.size() != 2 || !data[0].is_string() || !data[1].is_string())
    return std::unexpected(invalid_response("account data is not [text, encoding]"));
  const std::string& encoding = data[1].get_ref<const std::string&>();
  auto bytes = encoding::base64_decode(data[0].get_ref<const std::string&>());
  if (!bytes) return std::unexpected(invalid_response("account data is not base64"));
  if (encoding == "base64") return std::move(*bytes);
  if (encoding == "base64+zstd") return zstd_decompress(*bytes);
  return std::unexpected(invalid_response("unexpected account data encoding"));
}

// Checks the type first so that Pubkey::parse only ever sees a string; its error message is kept
// after the field name.
std::expected<Pubkey, Error> read_pubkey(const Json& v, std::string_view what) {
  if (!v.is_string()) return std::unexpected(invalid_response(std::string(what) + " is not a string"));
  auto key = Pubkey::parse(v.get_ref<const std::string&>());
  if (!key) return std::unexpected(invalid_response(std::string(what) + ": " + key.error().message));
  return *key;
}

// Reads only the whole-number seconds form of Retry-After, so "3" waits 3000 ms. A date, a value
// with spaces or any other text falls back to 500 ms, and large values are capped at 86400
// seconds.
std::chrono::milliseconds retry_after(const http::Response& response) {
  if (auto header = response.header("Retry-After")) {
    std::uint64_t seconds = 0;
    const auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), seconds);
    if (ec == std::errc{} && end == header->data() + header->size())
      return std::chrono::seconds(std::min<std::uint64_t>(seconds, 86400));
  }
  return 500ms;
}

// Compares against "\"AlreadyProcessed\"" with quotes because rpc_error stores err as dumped JSON;
// the message test catches nodes that report the case only in text.
bool already_processed(const Error& e) {
  return e.kind == ErrorKind::RpcResponse && (e.transaction_err == "\"AlreadyProcessed\"" ||
                                              e.message.find("has already been processed") != std::string::npos);
}

// A refused preflight names its cause after the node's text.
Error with_cause(Error e, const Transaction& tx) {
  // Only RPC errors that carry a transaction err get a cause; transport and HTTP errors pass
  // through unchanged.
  if (e.kind != ErrorKind::RpcResponse || e.transaction_err.empty()) return e;
  // If the stored err text does not parse, the message stays as the node sent it.
  if (auto err = json::parse(e.transaction_err))
    e.message += refusal_cause(*err, instruction_programs(tx.message), e.logs);
  return e;
}

}  // namespace

namespace {
// Held in milliseconds in an atomic so the setter and getter can run on any thread; it starts at
// 180000.
std::atomic<std::int64_t> g_confirm_deadline_ms{180000};
}  // namespace

void set_process_confirm_deadline(std::chrono::milliseconds deadline) { g_confirm_deadline_ms = deadline.count(); }
std::chrono::milliseconds process_confirm_deadline() { return std::chrono::milliseconds(g_confirm_deadline_ms.load()); }

std::string_view to_string(Commitment commitment) {
  switch (commitment) {
    case Commitment::Processed:
      return "processed";
    case Commitment::Confirmed:
      return "confirmed";
    case Commitment::Finalized:
      return "finalized";
  }
  // Reached only by an enum value outside the three listed.
  return "finalized";
}

// Finalized: a null confirmation count marks a rooted transaction. Confirmed: the status string
// decides when present, otherwise a null count or a count above 1 does, so a count of 1 with no
// status is not yet confirmed.
bool SignatureStatus::satisfies(Commitment commitment) const {
  switch (commitment) {
    case Commitment::Finalized:
      return !confirmations.has_value();
    case Commitment::Confirmed:
      if (confirmation_status) return *confirmation_status != Commitment::Processed;
      return !confirmations.has_value() || *confirmations > 1;
    case Commitment::Processed:
      return true;
  }
  return false;
}

// Appends what refusal_cause finds from the error and the programs of the instructions to the
// plain description.
std::string describe_transaction_error(const Json& err, std::span<const Pubkey> programs) {
  return describe_transaction_error(err) + refusal_cause(err, programs);
}

// Turns the node's TransactionError JSON into text. Known string variants get sentences, and
// InstructionError gives its index and detail: {"InstructionError":[0,{"Custom":17}]} gives "Error
// processing Instruction 0: custom program error: 0x11". Anything else is dumped as JSON.
std::string describe_transaction_error(const Json& err) {
  auto instruction_error = [](const Json& e) -> std::string {
    if (auto code = e.is_object() && e.contains("Custom") ? json::read_integer<std::uint32_t>(e["Custom"])
                                                          : std::unexpected(std::string());
        code) {
      // 24 bytes hold any 32-bit value in hex (at most 8 digits); if to_chars fails anyway, no
      // digits are added.
      char buf[24];
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *code, 16);
      return "custom program error: 0x" + std::string(buf, ec == std::errc{} ? end : buf);
    }
    if (e.is_string()) return e.get<std::string>();
    return json::dump(e);
  };
  if (err.is_string()) {
    const std::string& s = err.get_ref<const std::string&>();
    if (s == "AccountNotFound") return "Attempt to debit an account but found no record of a prior credit.";
    if (s == "InsufficientFundsForFee") return "Insufficient funds for fee";
    if (s == "BlockhashNotFound") return "Blockhash not found";
    if (s == "AlreadyProcessed") return "This transaction has already been processed";
    return s;
  }
  // Only single-key objects are matched; an index that does not fit in 8 bits falls through to the
  // rent case and then to the plain dump.
  if (err.is_object() && err.size() == 1) {
    if (err.contains("InstructionError") && err["InstructionError"].is_array() && err["InstructionError"].size() == 2) {
      if (auto index = json::read_integer<std::uint8_t>(err["InstructionError"][0]))
        return "Error processing Instruction " + std::to_string(*index) + ": " +
               instruction_error(err["InstructionError"][1]);
    }
    if (err.contains("InsufficientFundsForRent") && err["InsufficientFundsForRent"].is_object() &&
        err["InsufficientFundsForRent"].contains("account_index"))
      return "Transaction results in an account (" + json::dump(err["InsufficientFundsForRent"]["account_index"]) +
             ") with insufficient funds for rent";
  }
  return json::dump(err);
}

RpcClient::RpcClient(std::string url, std::chrono::milliseconds timeout, Commitment commitment)
    : RpcClient(std::move(url), RpcClientOptions{.timeout = timeout, .commitment = commitment}) {}

// Uses the transport from the options when one is given, so several clients can share one;
// otherwise it builds its own http::Client with this timeout, response-size cap and CA file.
RpcClient::RpcClient(std::string url, RpcClientOptions options)
    : url_(std::move(url)), options_(std::move(options)), transport_(options_.transport) {
  if (!transport_)
    transport_ = std::make_shared<http::Client>(http::ClientOptions{
        .timeout = options_.timeout, .max_response_bytes = options_.max_response_bytes, .ca_file = options_.ca_file});
}

// Sends one JSON body and returns it parsed; whether it is a valid JSON-RPC answer is left to
// answer_of and call_batch.
std::expected<Json, Error> RpcClient::exchange(std::string body, bool once) const {
  http::Request http_request{http::Method::Post, url_, {}, {{"Content-Type", "application/json"}}, std::move(body)};
  // once is handed to the HTTP layer so it does not repeat this request by itself;
  // send_transaction relies on this.
  http_request.once = once;

  // The request's time limit holds for all its attempts and the waits between them together.
  std::chrono::milliseconds spent{0};
  for (int attempt = 0;; ++attempt) {
    // Each attempt gets what is left of the budget, never less than 1 ms. Example: with a 10 s
    // timeout, a 2 s first attempt and a 3 s Retry-After, the second attempt gets 5 s.
    http_request.timeout = std::max(options_.timeout - spent, std::chrono::milliseconds(1));
    const auto sent = std::chrono::steady_clock::now();
    auto response = transport_->send(http_request);
    spent += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    // Transport failures are not retried here; they return at once with their unsent flag.
    if (!response) return std::unexpected(transport_error(response.error()));
    // Only 429 is retried, at most rate_limit_retries times; after that, or when the wait leaves
    // no time, the 429 falls through and becomes an HttpStatus error.
    if (response->status == 429 && attempt < options_.rate_limit_retries) {
      const auto wait = retry_after(*response);
      // A wait that leaves no time for the next attempt ends the request now.
      if (spent + wait < options_.timeout) {
        // The optional sleep hook replaces the real wait, so the waiting can be observed or
        // skipped while spent still grows by the full wait.
        if (options_.sleep)
          options_.sleep(wait);
        else
          std::this_thread::sleep_for(wait);
        spent += wait;
        continue;
      }
    }
    if (!response->ok()) return std::unexpected(http_status_error(response->status));

    // A body that is not JSON becomes an InvalidResponse error through HALVEK_TRY_MAP.
    HALVEK_TRY_MAP(parsed, json::parse(response->body), invalid_response);
    return parsed;
  }
}

namespace {

// The "result" of `answer` when it answers request `id`; an error may carry a null id.
std::expected<Json, Error> answer_of(Json& answer, std::uint64_t id) {
  // Accepts the result only when the id is an integer equal to the request's; since ids start at
  // 1, the fallback 0 for an unreadable id never matches.
  if (!answer.is_object()) return std::unexpected(invalid_response("not a JSON object"));
  const Json* answered = answer.contains("id") ? &answer["id"] : nullptr;
  const bool same_id = answered != nullptr && answered->is_number_integer() && !answered->is_number_float() &&
                       json::read_integer<std::uint64_t>(*answered).value_or(0) == id;
  if (answer.contains("error")) {
    // An error with a null id is still this request's error, as JSON-RPC sends null ids when it
    // could not read the request; an error with a different id is rejected.
    if (!same_id && !(answered != nullptr && answered->is_null()))
      return std::unexpected(invalid_response("answer to another request"));
    return std::unexpected(rpc_error(answer["error"]));
  }
  if (!answer.contains("result")) return std::unexpected(invalid_response("missing result"));
  // The id is checked only after the result is known to exist, so "missing result" takes
  // precedence.
  if (!same_id) return std::unexpected(invalid_response("answer to another request"));
  // Moves the result out, leaving answer's "result" moved-from; answer is not used again by
  // callers.
  return std::move(answer["result"]);
}

// Yields nullopt for anything that has no non-negative integer id, so call_batch skips such
// entries.
std::optional<std::uint64_t> id_of(const Json& answer) {
  if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_number_integer()) return std::nullopt;
  auto id = json::read_integer<std::uint64_t>(answer["id"]);
  return id ? std::optional(*id) : std::nullopt;
}

}  // namespace

// Ordinary calls let the HTTP layer repeat the request as it sees fit.
std::expected<Json, Error> RpcClient::call(std::string_view method, std::optional<Json> params) const {
  return call(method, std::move(params), false);
}

// Builds a JSON-RPC 2.0 request with a fresh id, omits "params" when none are given, and matches
// the answer to that id.
std::expected<Json, Error> RpcClient::call(std::string_view method, std::optional<Json> params, bool once) const {
  const std::uint64_t id = next_request_id.fetch_add(1);
  Json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) request["params"] = std::move(*params);
  HALVEK_TRY(body, exchange(json::dump(request), once));
  return answer_of(body, id);
}

// Sends all calls in one HTTP request. The outer error covers failures of the whole batch; each
// inner entry holds that call's own result or error, in the order of calls.
std::expected<std::vector<std::expected<Json, Error>>, Error> RpcClient::call_batch(
    std::span<const BatchCall> calls) const {
  std::vector<std::expected<Json, Error>> out;
  if (calls.empty()) return out;  // a node refuses an empty batch
  // Reserves ids first through first+n-1 in one atomic step, so the position of a call is its id
  // minus first.
  const std::uint64_t first = next_request_id.fetch_add(calls.size());
  Json request = Json::array();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    Json one = {{"jsonrpc", "2.0"}, {"id", first + i}, {"method", calls[i].method}};
    // A null params field is left out of the request rather than sent as null.
    if (!calls[i].params.is_null()) one["params"] = calls[i].params;
    request.push_back(std::move(one));
  }
  HALVEK_TRY(body, exchange(json::dump(request)));
  // A node that cannot read the batch answers one error object.
  if (body.is_object()) {
    if (body.contains("error")) return std::unexpected(rpc_error(body["error"]));
    return std::unexpected(invalid_response("batch answered by one object"));
  }
  if (!body.is_array()) return std::unexpected(invalid_response("batch answer is not a list"));
  // Answers may come in any order.
  std::vector<Json*> by_call(calls.size(), nullptr);
  for (auto& answer : body)
    if (auto id = id_of(answer); id && *id >= first && *id - first < calls.size()) by_call[*id - first] = &answer;
  out.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (by_call[i] == nullptr)
      out.push_back(std::unexpected(invalid_response("no answer to a call of the batch")));
    else
      out.push_back(answer_of(*by_call[i], first + i));
  }
  return out;
}

// True when the request itself was rejected: HTTP 400 or 413, or the JSON-RPC 2.0 codes for an
// invalid request, an unknown method or invalid params.
bool refused_request(const Error& error) {
  if (error.kind == ErrorKind::HttpStatus) return error.http_status == 400 || error.http_status == 413;
  if (error.kind != ErrorKind::RpcResponse || !error.rpc_code) return false;
  return *error.rpc_code == -32600 || *error.rpc_code == -32601 || *error.rpc_code == -32602;
}

// Returns the lamports in the context-wrapped "value", read at the client's commitment.
std::expected<std::uint64_t, Error> RpcClient::get_balance(const Pubkey& key) const {
  HALVEK_TRY(result, call("getBalance", Json::array({key.to_base58(), commitment_config(options_.commitment)})));
  HALVEK_TRY(value, value_of(result));
  return read_u64(*value, "balance");
}

std::expected<LatestBlockhash, Error> RpcClient::get_latest_blockhash() const {
  HALVEK_TRY(result, call("getLatestBlockhash", Json::array({commitment_config(options_.commitment)})));
  HALVEK_TRY(value, value_of(result));
  // The blockhash must be a base58 string that Hash::parse accepts and that is not all zeros.
  if (!value->is_object() || !value->contains("blockhash") || !(*value)["blockhash"].is_string())
    return std::unexpected(invalid_response("missing blockhash"));
  auto hash = Hash::parse((*value)["blockhash"].get_ref<const std::string&>());
  if (!hash) return std::unexpected(invalid_response("blockhash: " + hash.error().message));
  // All zeros is no block's hash: a transaction signed over it could only wait until it expires.
  if (*hash == Hash{})
    return std::unexpected(invalid_response("blockhash " + hash->to_base58() + " is all zeros, not a recent block"));
  // last_valid_block_height stays 0 when the node omits it.
  LatestBlockhash out{*hash, 0};
  if (value->contains("lastValidBlockHeight")) {
    HALVEK_TRY(height, read_u64((*value)["lastValidBlockHeight"], "lastValidBlockHeight"));
    out.last_valid_block_height = height;
  }
  return out;
}

std::expected<std::uint64_t, Error> RpcClient::get_minimum_balance_for_rent_exemption(std::uint64_t data_len) const {
  // This result is a bare number with no context wrapper, so value_of is not used.
  HALVEK_TRY(result, call("getMinimumBalanceForRentExemption", Json::array({data_len})));
  return read_u64(result, "rent-exempt minimum");
}

// Asks for base64+zstd data so large accounts travel compressed; a null value means the node has
// no such account and yields AccountNotFound.
std::expected<Account, Error> RpcClient::get_account(const Pubkey& key) const {
  Json config = {{"encoding", "base64+zstd"}, {"commitment", to_string(options_.commitment)}};
  HALVEK_TRY(result, call("getAccountInfo", Json::array({key.to_base58(), std::move(config)})));
  HALVEK_TRY(value, value_of(result));
  if (value->is_null())
    return std::unexpected(make_error(ErrorKind::AccountNotFound, "AccountNotFound: pubkey=" + key.to_base58()));
  if (!value->is_object()) return std::unexpected(invalid_response("account is not an object"));
  const Json& v = *value;
  Account account;
  // All four fields must be present before any is read, so a partial object fails with the missing
  // field's name.
  for (const char* field : {"lamports", "owner", "data", "executable"})
    if (!v.contains(field)) return std::unexpected(invalid_response(std::string("account without ") + field));
  HALVEK_TRY(lamports, read_u64(v["lamports"], "lamports"));
  account.lamports = lamports;
  HALVEK_TRY(owner, read_pubkey(v["owner"], "owner"));
  account.owner = owner;
  if (!v["executable"].is_boolean()) return std::unexpected(invalid_response("executable is not a boolean"));
  account.executable = v["executable"].get<bool>();
  // rentEpoch is u64::MAX for rent-exempt accounts, which some nodes send as a float.
  if (v.contains("rentEpoch"))
    if (auto epoch = json::read_integer<std::uint64_t>(v["rentEpoch"])) account.rent_epoch = *epoch;
  HALVEK_TRY(data, account_data(v["data"]));
  account.data = std::move(data);
  return account;
}

std::expected<TokenAmount, Error> RpcClient::get_token_supply(const Pubkey& mint) const {
  HALVEK_TRY(result, call("getTokenSupply", Json::array({mint.to_base58(), commitment_config(options_.commitment)})));
  HALVEK_TRY(value, value_of(result));
  HALVEK_TRY_MAP(read, json::read_record<UiTokenAmount>(*value), invalid_response);
  // A missing uiAmountString becomes "" here, as TokenAmount holds it.
  return TokenAmount{std::move(read.amount), read.decimals, read.ui_amount,
                     std::move(read.ui_amount_string).value_or("")};
}

namespace {

Json token_accounts_params(const Pubkey& owner, const TokenAccountsFilter& filter, Commitment commitment) {
  // The filter object has a single key, "mint" or "programId", holding the filter key in base58.
  Json filter_json = {{filter.kind == TokenAccountsFilter::Kind::Mint ? "mint" : "programId", filter.key.to_base58()}};
  // jsonParsed makes the node return the account decoded as JSON, which KeyedAccount keeps as it
  // is.
  Json config = {{"encoding", "jsonParsed"}, {"commitment", to_string(commitment)}};
  return Json::array({owner.to_base58(), std::move(filter_json), std::move(config)});
}

// Takes result by non-const reference so that each account object can be moved out rather than
// copied. One bad entry fails the whole list, and pubkey is kept as text, not parsed.
std::expected<std::vector<KeyedAccount>, Error> keyed_accounts(Json& result) {
  if (!result.is_object() || !result.contains("value")) return std::unexpected(invalid_response("missing value"));
  Json& value = result["value"];
  if (!value.is_array()) return std::unexpected(invalid_response("token accounts are not a list"));
  std::vector<KeyedAccount> out;
  out.reserve(value.size());
  for (auto& entry : value) {
    if (!entry.is_object() || !entry.contains("pubkey") || !entry["pubkey"].is_string() || !entry.contains("account") ||
        !entry["account"].is_object())
      return std::unexpected(invalid_response("token account entry without pubkey and account"));
    out.push_back({entry["pubkey"].get<std::string>(), std::move(entry["account"])});
  }
  return out;
}

}  // namespace

std::expected<std::vector<KeyedAccount>, Error> RpcClient::get_token_accounts_by_owner(
    const Pubkey& owner, const TokenAccountsFilter& filter) const {
  HALVEK_TRY(result, call("getTokenAccountsByOwner", token_accounts_params(owner, filter, options_.commitment)));
  return keyed_accounts(result);
}

// Sends one getTokenAccountsByOwner per query in a single batch; a failed query yields an error in
// its own slot without failing the others.
std::expected<std::vector<std::expected<std::vector<KeyedAccount>, Error>>, Error>
RpcClient::get_token_accounts_by_owner_batch(std::span<const TokenAccountsQuery> queries) const {
  std::vector<BatchCall> calls;
  calls.reserve(queries.size());
  for (const auto& q : queries)
    calls.push_back({"getTokenAccountsByOwner", token_accounts_params(q.owner, q.filter, options_.commitment)});
  HALVEK_TRY(answers, call_batch(calls));
  std::vector<std::expected<std::vector<KeyedAccount>, Error>> out;
  out.reserve(answers.size());
  for (auto& answer : answers) {
    if (!answer)
      out.push_back(std::unexpected(std::move(answer.error())));
    else
      out.push_back(keyed_accounts(*answer));
  }
  return out;
}

// Needs one entry per key, in key order. An account the node does not have reads as 0 lamports,
// and an empty key list returns at once with no request.
std::expected<std::vector<std::uint64_t>, Error> RpcClient::get_balances(std::span<const Pubkey> keys) const {
  std::vector<std::uint64_t> out;
  if (keys.empty()) return out;
  Json list = Json::array();
  for (const auto& key : keys) list.push_back(key.to_base58());
  // An empty slice of the data: the node sends lamports and owner only.
  Json config = {{"encoding", "base64"},
                 {"dataSlice", {{"offset", 0}, {"length", 0}}},
                 {"commitment", to_string(options_.commitment)}};
  HALVEK_TRY(result, call("getMultipleAccounts", Json::array({std::move(list), std::move(config)})));
  HALVEK_TRY(value, value_of(result));
  if (!value->is_array() || value->size() != keys.size())
    return std::unexpected(invalid_response("accounts are not a list of one per key"));
  out.reserve(keys.size());
  for (const auto& account : *value) {
    if (account.is_null()) {
      out.push_back(0);
      continue;
    }
    if (!account.is_object() || !account.contains("lamports"))
      return std::unexpected(invalid_response("account without lamports"));
    HALVEK_TRY(lamports, read_u64(account["lamports"], "lamports"));
    out.push_back(lamports);
  }
  return out;
}

std::expected<void, Error> RpcClient::get_health() const {
  HALVEK_TRY(result, call("getHealth", std::nullopt));
  // Any result other than the string "ok" counts as unhealthy, and the result is shown through
  // http::peer_text.
  if (!result.is_string() || result.get_ref<const std::string&>() != "ok")
    return std::unexpected(invalid_response("node is not healthy: " + http::peer_text(json::dump(result))));
  return {};
}

std::expected<Signature, Error> RpcClient::send_transaction(const Transaction& tx) const {
  const std::string wire = encoding::base64_encode(tx.serialize());
  // With preflight on, the node simulates first, so a refused transaction comes back as an RPC
  // error with logs that with_cause can explain.
  Json config = {
      {"encoding", "base64"}, {"skipPreflight", false}, {"preflightCommitment", to_string(options_.commitment)}};
  // Once per call: the HTTP layer never repeats it behind our back, so a lost answer is known.
  auto sent = call("sendTransaction", Json::array({wire, std::move(config)}), true);
  // The node should answer the transaction's first signature; an unsigned transaction expects the
  // default signature.
  const Signature expected = tx.signatures.empty() ? Signature{} : tx.signature();
  // The node has this signature already: the transaction was received, not refused.
  if (!sent && already_processed(sent.error()) && !tx.signatures.empty()) return expected;
  // Any other failure gets the refusal cause added when the node sent a transaction error.
  if (!sent) return std::unexpected(with_cause(std::move(sent).error(), tx));
  const Json& result = *sent;
  if (!result.is_string()) return std::unexpected(invalid_response("signature is not a string"));
  const std::string& answered = result.get_ref<const std::string&>();
  auto parsed = Signature::parse(answered);
  // A failed parse and a different signature are both reported as SignatureMismatch.
  if (!parsed || *parsed != expected) {
    // The answered text comes from the node; it is shown only when it parses as a signature.
    const std::string shown = parsed ? parsed->to_base58() : std::string("(not a signature)");
    return std::unexpected(make_error(ErrorKind::SignatureMismatch, "RPC node returned mismatched signature " + shown +
                                                                        ", expected " + expected.to_base58()));
  }
  return expected;
}

// Returns one entry per signature in request order; nullopt means the node does not know the
// signature. search_history adds the config object that asks the node to look beyond recent slots.
std::expected<std::vector<std::optional<SignatureStatus>>, Error> RpcClient::get_signature_statuses(
    std::span<const Signature> signatures, bool search_history) const {
  Json list = Json::array();
  for (const auto& s : signatures) list.push_back(s.to_base58());
  Json params = Json::array({std::move(list)});
  if (search_history) params.push_back(Json{{"searchTransactionHistory", true}});
  HALVEK_TRY(result, call("getSignatureStatuses", std::move(params)));
  HALVEK_TRY(value, value_of(result));
  if (!value->is_array() || value->size() != signatures.size())
    return std::unexpected(invalid_response("signature statuses do not match the request"));
  std::vector<std::optional<SignatureStatus>> out;
  for (const auto& entry : *value) {
    if (entry.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!entry.is_object() || !entry.contains("slot")) return std::unexpected(invalid_response("malformed status"));
    SignatureStatus status;
    HALVEK_TRY(slot, read_u64(entry["slot"], "slot"));
    status.slot = slot;
    if (entry.contains("confirmations") && !entry["confirmations"].is_null()) {
      HALVEK_TRY(confirmations, read_u64(entry["confirmations"], "confirmations"));
      status.confirmations = confirmations;
    }
    // A missing err is stored as null, which the confirm loop treats as success.
    status.err = entry.contains("err") ? entry["err"] : Json();
    if (entry.contains("confirmationStatus") && entry["confirmationStatus"].is_string())
      status.confirmation_status = commitment_of(entry["confirmationStatus"].get_ref<const std::string&>());
    out.emplace_back(std::move(status));
  }
  return out;
}

std::expected<bool, Error> RpcClient::is_blockhash_valid(const Hash& blockhash, Commitment commitment) const {
  // The caller picks the commitment here instead of the client's default; the confirm loop passes
  // Processed.
  HALVEK_TRY(result, call("isBlockhashValid", Json::array({blockhash.to_base58(), commitment_config(commitment)})));
  HALVEK_TRY(value, value_of(result));
  if (!value->is_boolean()) return std::unexpected(invalid_response("blockhash validity is not a boolean"));
  return value->get<bool>();
}

std::expected<Signature, Error> RpcClient::send_and_confirm_transaction(const Transaction& tx) const {
  // The deadline counts from before sending, so the send's own time is part of it.
  const auto deadline = std::chrono::steady_clock::now() + options_.confirm_deadline;
  auto sent = send_transaction(tx);
  // A lost answer is no refusal: the node may have taken the transaction all the same, so it is
  // looked for by its signature, which is known before sending.
  if (!sent && (tx.signatures.empty() || !may_have_been_sent(sent.error())))
    return std::unexpected(std::move(sent).error());
  const bool answered = sent.has_value();
  // With no answer, the signature comes from the transaction itself; the condition above
  // guarantees it has one.
  const Signature signature = answered ? *sent : tx.signature();
  // A one-element array so that get_signature_statuses can take it as a span.
  const Signature one[] = {signature};
  for (;;) {
    // A round the endpoint did not answer is waited out: the transaction may land meanwhile.
    bool reached = false;
    // A failed status call leaves reached false, and the round still ends with the deadline check
    // and the sleep.
    if (auto statuses = get_signature_statuses(one)) {
      reached = true;
      if (const auto& status = statuses->front()) {
        if (status->satisfies(options_.commitment)) {
          // A null err at the wanted commitment means the transaction succeeded; any other err
          // becomes TransactionFailed, described with the programs its instructions call.
          if (status->err.is_null()) return signature;
          return std::unexpected(make_error(ErrorKind::TransactionFailed,
                                            describe_transaction_error(status->err, instruction_programs(tx.message))));
        }
        // Landed, not yet at the commitment: its blockhash no longer matters.
      } else if (auto valid = is_blockhash_valid(tx.message.recent_blockhash, Commitment::Processed); !valid) {
        // If the validity check itself fails, the round counts as unreached.
        reached = false;
      } else if (!*valid) {
        // It may have landed in the blockhash's last block, after the status was read.
        auto again = get_signature_statuses(one);
        if (!again) {
          reached = false;
        } else if (!again->front()) {
          // An expired blockhash and a second unknown status mean the transaction can no longer
          // land. The wording depends on whether the node had accepted it; if the second look
          // finds it landed, the loop simply goes on.
          if (answered)
            return std::unexpected(make_error(ErrorKind::Unconfirmed,
                                              "unable to confirm transaction. This can happen in situations such as "
                                              "transaction expiration and insufficient fee-payer funds"));
          return std::unexpected(
              make_error(ErrorKind::Unconfirmed,
                         "transaction " + signature.to_base58() + " expired before it landed; nothing was executed"));
        }
      }
    }
    // The deadline is checked only after a full round, so at least one round always runs, even
    // with a zero deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (!reached)
        return std::unexpected(make_error(ErrorKind::OutcomeUnknown,
                                          "transaction " + signature.to_base58() +
                                              " may still land: the endpoint could not be reached to confirm it; "
                                              "check its status before sending again"));
      // Its blockhash was still valid at the last look (or it had landed short of the
      // commitment): a stalled chain can still take it.
      return std::unexpected(make_error(
          ErrorKind::OutcomeUnknown,
          "transaction " + signature.to_base58() + " may still land: it was not confirmed in " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.confirm_deadline).count()) +
              " seconds and its blockhash is still valid; check its status before sending again"));
    }
    // Waits confirm_poll_interval between rounds, through the sleep hook when one is set.
    if (options_.sleep)
      options_.sleep(options_.confirm_poll_interval);
    else
      std::this_thread::sleep_for(options_.confirm_poll_interval);
  }
}

}  // namespace halvek::solana
