#pragma once
// The swap service's Ultra replies, filtered to the keys listed here and typed. JSON keys are the
// service's camelCase, the same for reading and writing; every key is written, in declaration
// order, an absent value as null. Reading takes the whole reply body and fails as a whole: not an
// object, a listed key twice, a value of the wrong type or out of its field's range.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace halvek::ultra {

// One hop of a route; all texts.
struct UltraSwapInfo {
  std::optional<std::string> amm_key;      // ammKey
  std::optional<std::string> label;        // label
  std::optional<std::string> input_mint;   // inputMint
  std::optional<std::string> output_mint;  // outputMint
  std::optional<std::string> in_amount;    // inAmount
  std::optional<std::string> out_amount;   // outAmount
  std::optional<std::string> fee_amount;   // feeAmount
  std::optional<std::string> fee_mint;     // feeMint
};

struct UltraRoutePlan {
  std::optional<UltraSwapInfo> swap_info;  // swapInfo
  std::optional<std::uint64_t> percent;    // percent
  std::optional<std::uint64_t> bps;        // bps
};

struct UltraPlatformFee {
  std::optional<std::string> amount;     // amount
  std::optional<std::uint64_t> fee_bps;  // feeBps
};

// An order as the service quotes it. Amounts stay the service's texts; nothing is interpreted.
struct UltraOrderFull {
  std::optional<std::string> mode;                           // mode
  std::optional<std::string> input_mint;                     // inputMint
  std::optional<std::string> output_mint;                    // outputMint
  std::optional<std::string> in_amount;                      // inAmount
  std::optional<std::string> out_amount;                     // outAmount
  std::optional<double> in_usd_value;                        // inUsdValue
  std::optional<double> out_usd_value;                       // outUsdValue
  std::optional<double> price_impact;                        // priceImpact
  std::optional<double> swap_usd_value;                      // swapUsdValue
  std::optional<std::string> other_amount_threshold;         // otherAmountThreshold
  std::optional<std::string> swap_mode;                      // swapMode
  std::optional<std::uint16_t> slippage_bps;                 // slippageBps
  std::optional<std::string> price_impact_pct;               // priceImpactPct
  std::optional<std::vector<UltraRoutePlan>> route_plan;     // routePlan
  std::optional<std::string> fee_mint;                       // feeMint
  std::optional<std::uint64_t> fee_bps;                      // feeBps
  std::optional<UltraPlatformFee> platform_fee;              // platformFee
  std::optional<std::uint64_t> signature_fee_lamports;       // signatureFeeLamports
  std::optional<std::string> signature_fee_payer;            // signatureFeePayer
  std::optional<std::uint64_t> prioritization_fee_lamports;  // prioritizationFeeLamports
  std::optional<std::string> prioritization_fee_payer;       // prioritizationFeePayer
  std::optional<std::uint64_t> rent_fee_lamports;            // rentFeeLamports
  std::optional<std::string> rent_fee_payer;                 // rentFeePayer
  std::optional<std::string> swap_type;                      // swapType
  std::optional<std::string> router;                         // router
  std::optional<std::string> transaction;                    // transaction
  std::optional<bool> gasless;                               // gasless
  std::optional<std::string> request_id;                     // requestId
  std::optional<std::uint64_t> total_time;                   // totalTime
  std::optional<std::string> taker;                          // taker
  std::optional<std::string> quote_id;                       // quoteId
  std::optional<std::string> maker;                          // maker
  std::optional<std::string> expire_at;                      // expireAt
  std::optional<std::int64_t> error_code;                    // errorCode
  std::optional<std::string> error_message;                  // errorMessage
};

// The outcome of an execution; a failed swap is a `status` with an `error`, not a read failure.
struct UltraExecuteResponse {
  std::string status;                    // status: required, null refused
  std::optional<std::string> signature;  // signature
  std::optional<std::string> error;      // error
};

// The reader's message on failure. It may describe the body, so callers show the HTTP client's
// decoding-failure text instead.
std::expected<UltraOrderFull, std::string> read_order(std::string_view body);
std::expected<UltraExecuteResponse, std::string> read_execute_response(std::string_view body);

void to_json(json::Json& j, const UltraOrderFull& order);
void to_json(json::Json& j, const UltraExecuteResponse& response);

}  // namespace halvek::ultra
