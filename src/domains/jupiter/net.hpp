#pragma once
// The SOL-to-USDC quote: one GET of the swap service's quote endpoint per call. Blocks the
// calling thread for at most the client's total limit; any thread, any number at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "halvek_version.hpp"
#include "platform/http/client.hpp"
#include "platform/util/text.hpp"

namespace halvek::jupiter {

// The swap service's public API host: the quote endpoint and the Ultra base both live on it.
inline constexpr std::string_view kSwapServiceHost = "https://lite-api.jup.ag";
inline constexpr std::string_view kQuotePath = "/swap/v1/quote";
inline constexpr std::string_view kUsdcMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
inline constexpr std::string_view kQuoteUserAgent = "halvek/" HALVEK_VERSION;
inline constexpr std::chrono::milliseconds kQuoteTimeout = std::chrono::seconds(5);
inline constexpr double kUsdcBaseUnits = 1'000'000.0;

// Where the quote is asked and with which client settings; the build's by default.
struct QuoteEndpoint {
  std::string url = std::string(kSwapServiceHost) + std::string(kQuotePath);
  http::ClientOptions client{.timeout = kQuoteTimeout};
};

// The USDC that `amount_lamports` of SOL would yield, or the failure text: "amount_lamports must
// be > 0" (nothing sent), "failed to build http client: ", "quote http request failed: ",
// "quote api returned bad status: ", "quote json parse failed: ", "quote response missing
// outAmount", "invalid outAmount: ". May be infinite or NaN when the service's text says so.
std::expected<double, std::string> get_sol_to_usdc_quote(std::uint64_t amount_lamports,
                                                         const QuoteEndpoint& endpoint = {});

using util::parse_float_literal;

}  // namespace halvek::jupiter
