/*
 * Makes one SOL-to-USDC quote. It builds the query URL, builds a client from the endpoint's
 * options, sends a single GET with the build's User-Agent, and gives each failure stage its own
 * message prefix. On success the reply's outAmount string is parsed with the float literal grammar
 * and divided by the USDC base units. Nothing is shared between calls: each call builds its own
 * client.
 */
#include "domains/jupiter/net.hpp"

#include "domains/jupiter/types.hpp"
#include "platform/http/status.hpp"
#include "platform/solana/programs.hpp"

namespace halvek::jupiter {
namespace {

// The query keys and their order are fixed, and the test compares the request target with them
// exactly. The amount is written in plain decimal.
std::string quote_url(const QuoteEndpoint& endpoint, std::uint64_t amount_lamports) {
  std::string url = endpoint.url;
  url += "?inputMint=";
  url += solana::kWrappedSolMint;
  url += "&outputMint=";
  url += kUsdcMint;
  url += "&amount=";
  url += std::to_string(amount_lamports);
  url += "&slippageBps=50&restrictIntermediateTokens=true";
  return url;
}

}  // namespace

std::expected<double, std::string> get_sol_to_usdc_quote(std::uint64_t amount_lamports, const QuoteEndpoint& endpoint) {
  // Checked first, so a zero amount never builds a client or sends anything.
  if (amount_lamports == 0) return std::unexpected(std::string("amount_lamports must be > 0"));
  const std::string url = quote_url(endpoint, amount_lamports);

  auto client = http::Client::build(endpoint.client);
  if (!client) return std::unexpected("failed to build http client: " + client.error().message);

  auto response = client->send(http::Request{
      .method = http::Method::Get, .url = url, .headers = {{"User-Agent", std::string(kQuoteUserAgent)}}});
  if (!response) {
    const http::Error& e = response.error();
    // Failures before any head arrived, such as connecting, TLS or a timeout, get the
    // request-failed prefix with the client's message.
    if (!e.after_head()) return std::unexpected("quote http request failed: " + e.message);
    // The head came but its body did not: an unreadable body.
    if (e.status < 200 || e.status > 299)
      return std::unexpected("quote api returned bad status: " + http::status_text(e.status) + " body=");
    return std::unexpected("quote json parse failed: " + e.message);
  }
  // peer_text shortens the body in the message; the test sees 500 characters and an ellipsis for a
  // 5 MB body.
  if (!response->ok())
    return std::unexpected("quote api returned bad status: " + http::status_text(response->status) +
                           " body=" + http::peer_text(response->body));

  auto quote = read_quote_response(response->body);
  // The reader's own message may describe the body; the client's decoding text stands in for it.
  if (!quote) return std::unexpected("quote json parse failed: " + http::decode_error().message);
  // A missing key and a JSON null both leave out_amount empty, and both end here.
  if (!quote->out_amount) return std::unexpected(std::string("quote response missing outAmount"));

  auto out = parse_float_literal(*quote->out_amount);
  if (!out) return std::unexpected("invalid outAmount: " + out.error());
  // For example, "2500000" gives 2.5. Infinite or NaN values pass through, and the command turns
  // them into null.
  return *out / kUsdcBaseUnits;
}

}  // namespace halvek::jupiter
