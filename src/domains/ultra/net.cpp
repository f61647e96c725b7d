/*
 * Turns the two Ultra calls into HTTP requests, and their replies into typed records or UltraError
 * values. Each call first prepares its query or JSON body, then builds a new client with
 * client_for and sends once. It then hands the reply and its reader to answer_of, which sorts
 * transport failures, non-2xx answers and unreadable bodies into separate error kinds. Nothing is
 * kept between calls.
 */
#include "domains/ultra/net.hpp"

#include "platform/http/form.hpp"
#include "platform/http/status.hpp"
#include "platform/util/try.hpp"

namespace halvek::ultra {
namespace {

// Failures: the client's text when no head came; for a 2xx answer the client's decoding text
// when its body is unreadable or not the record; otherwise "Ultra API error: " and the body (cut
// to a readable length).
template <class Record, class Read>
std::expected<Record, UltraError> answer_of(std::expected<http::Response, http::Error> response, Read read) {
  if (!response) {
    const http::Error& e = response.error();
    // An error with no head is a transport failure. An error after the head with a 2xx status
    // means the body could not be taken, so it is reported like an unreadable record. Any other
    // status gives an API error with empty text.
    if (!e.after_head()) return std::unexpected(UltraError::http(e.message));
    if (e.status >= 200 && e.status <= 299) return std::unexpected(UltraError::http(http::decode_error().message));
    return std::unexpected(UltraError::api(""));
  }
  if (!response->ok()) return std::unexpected(UltraError::api(http::peer_text(response->body)));
  auto record = read(response->body);
  if (!record) return std::unexpected(UltraError::http(http::decode_error().message));
  return std::move(*record);
}

// A new client is built for every call from the endpoint's options. A build failure is an internal
// error, not an HTTP one, because nothing has been sent yet.
std::expected<http::Client, UltraError> client_for(const UltraEndpoint& endpoint) {
  auto client = http::Client::build(endpoint.client);
  if (!client) return std::unexpected(UltraError::internal("failed to build http client: " + client.error().message));
  return std::move(*client);
}

}  // namespace

std::expected<UltraOrderFull, UltraError> get_order(const UltraEndpoint& endpoint, std::string_view wallet,
                                                    std::string_view input_mint, std::string_view output_mint,
                                                    std::uint64_t amount, std::optional<std::uint16_t> slippage_bps) {
  http::Query pairs = {{"wallet", std::string(wallet)},
                       {"inputMint", std::string(input_mint)},
                       {"outputMint", std::string(output_mint)},
                       {"amount", std::to_string(amount)}};
  // This pair is added last and only when given, so a request without it carries four pairs; for
  // example, 50 is sent as slippageBps=50.
  if (slippage_bps) pairs.emplace_back("slippageBps", std::to_string(*slippage_bps));
  HALVEK_TRY(client, client_for(endpoint));
  return answer_of<UltraOrderFull>(client.get(endpoint.base + "/order?" + http::form_urlencode(pairs)), read_order);
}

std::expected<UltraExecuteResponse, UltraError> execute_order(const UltraEndpoint& endpoint,
                                                              std::string_view public_key,
                                                              std::string_view transaction) {
  json::Json body = json::Json::object();
  body["publicKey"] = std::string(public_key);
  body["transaction"] = std::string(transaction);
  // The client is built only after the body, so a failed build sends nothing.
  HALVEK_TRY(client, client_for(endpoint));
  return answer_of<UltraExecuteResponse>(client.post_json(endpoint.base + "/execute", json::dump(body)),
                                         read_execute_response);
}

}  // namespace halvek::ultra
