#pragma once
// The two requests of the swap service's Ultra endpoints, one HTTP client and one connection per
// call. Both block the calling thread for at most the client's limits; any thread, any number
// at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "domains/jupiter/net.hpp"
#include "domains/ultra/types.hpp"
#include "error/error.hpp"
#include "platform/http/client.hpp"

namespace halvek::ultra {

// A hung service must not hold a command forever.
inline constexpr std::chrono::milliseconds kUltraConnectTimeout = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kUltraTimeout = std::chrono::seconds(60);

// The Ultra base URL and the client settings; the build's by default. The requests carry no
// header of the program's own.
struct UltraEndpoint {
  std::string base = std::string(jupiter::kSwapServiceHost) + "/ultra/v1";
  http::ClientOptions client{.timeout = kUltraTimeout, .connect_timeout = kUltraConnectTimeout, .user_agent = false};
};

// GET {base}/order with the form-encoded pairs wallet, inputMint, outputMint, amount and, when
// given, slippageBps, in that order; the texts are sent as passed.
std::expected<UltraOrderFull, UltraError> get_order(const UltraEndpoint& endpoint, std::string_view wallet,
                                                    std::string_view input_mint, std::string_view output_mint,
                                                    std::uint64_t amount, std::optional<std::uint16_t> slippage_bps);

// POST {base}/execute with exactly {"publicKey":…,"transaction":…} as JSON.
std::expected<UltraExecuteResponse, UltraError> execute_order(const UltraEndpoint& endpoint,
                                                              std::string_view public_key,
                                                              std::string_view transaction);

}  // namespace halvek::ultra
