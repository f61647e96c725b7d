#include "domains/jupiter/net.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "domains/jupiter/types.hpp"
#include "platform/http/status.hpp"

namespace halvek::jupiter {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower_word[i]) return false;
  }
  return true;
}

std::string quote_url(const QuoteEndpoint& endpoint, std::uint64_t amount_lamports) {
  std::string url = endpoint.url;
  url += "?inputMint=";
  url += kWrappedSolMint;
  url += "&outputMint=";
  url += kUsdcMint;
  url += "&amount=";
  url += std::to_string(amount_lamports);
  url += "&slippageBps=50&restrictIntermediateTokens=true";
  return url;
}

}  // namespace

std::expected<double, std::string> parse_float_literal(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse float from empty string"));
  const auto invalid = [] { return std::unexpected(std::string("invalid float literal")); };

  bool negative = false;
  std::string_view s = text;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(s, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

  // Digits [ "." digits ] [ ("e" | "E") [sign] digits ], with at least one mantissa digit.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  std::size_t first_nonzero = std::string_view::npos;  // among the mantissa digits, counted from 0
  std::size_t integer_digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (s[i] != '0' && first_nonzero == std::string_view::npos) first_nonzero = mantissa_digits;
    ++mantissa_digits, ++integer_digits, ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (s[i] != '0' && first_nonzero == std::string_view::npos) first_nonzero = mantissa_digits;
      ++mantissa_digits, ++i;
    }
  }
  if (mantissa_digits == 0) return invalid();
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
    if (i == s.size() || !is_digit(s[i])) return invalid();
    for (; i < s.size() && is_digit(s[i]); ++i)
      exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000);  // saturates far out of range
    if (exponent_negative) exponent = -exponent;
  }
  if (i != s.size()) return invalid();
  if (first_nonzero == std::string_view::npos) return sign * 0.0;

  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // The value is 0.d… × 10^magnitude; beyond the double range it is infinite, below it zero.
    const long long magnitude =
        static_cast<long long>(integer_digits) - static_cast<long long>(first_nonzero) + exponent;
    return sign * (magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0);
  }
  if (ec != std::errc() || end != s.data() + s.size()) return invalid();
  return sign * value;
}

std::expected<double, std::string> get_sol_to_usdc_quote(std::uint64_t amount_lamports, const QuoteEndpoint& endpoint) {
  if (amount_lamports == 0) return std::unexpected(std::string("amount_lamports must be > 0"));
  const std::string url = quote_url(endpoint, amount_lamports);

  auto client = http::Client::build(endpoint.client);
  if (!client) return std::unexpected("failed to build http client: " + client.error().message);

  auto response = client->send(http::Request{
      .method = http::Method::Get, .url = url, .headers = {{"User-Agent", std::string(kQuoteUserAgent)}}});
  if (!response) {
    const http::Error& e = response.error();
    if (!e.after_head()) return std::unexpected("quote http request failed: " + e.message);
    // The head came but its body did not: an unreadable body.
    if (e.status < 200 || e.status > 299)
      return std::unexpected("quote api returned bad status: " + http::status_text(e.status) + " body=");
    return std::unexpected("quote json parse failed: " + e.message);
  }
  if (!response->ok())
    return std::unexpected("quote api returned bad status: " + http::status_text(response->status) +
                           " body=" + http::peer_text(response->body));

  auto quote = read_quote_response(response->body);
  // The reader's own message may describe the body; the client's decoding text stands in for it.
  if (!quote) return std::unexpected("quote json parse failed: " + http::decode_error().message);
  if (!quote->out_amount) return std::unexpected(std::string("quote response missing outAmount"));

  auto out = parse_float_literal(*quote->out_amount);
  if (!out) return std::unexpected("invalid outAmount: " + out.error());
  return *out / kUsdcBaseUnits;
}

}  // namespace halvek::jupiter
