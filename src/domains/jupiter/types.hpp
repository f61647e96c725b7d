#pragma once
// The part of the quote service's reply that the quote reads.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvek::jupiter {

struct JupiterQuoteResponse {
  // outAmount: the output in USDC base units, as the JSON string the service sends.
  std::optional<std::string> out_amount;
};

// The whole body as a JSON object; every other key is skipped. A number under `outAmount`, or
// the key twice, fails with the reader's message.
std::expected<JupiterQuoteResponse, std::string> read_quote_response(std::string_view body);

}  // namespace halvek::jupiter
