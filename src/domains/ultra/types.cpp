/*
 * Binds each Ultra reply struct to its JSON keys through the record macro, and provides the read
 * and write entry points over them. The records nest: an order holds a list of route plans, each
 * plan holds one swap info, and the order also holds an optional platform fee. Reading an order
 * therefore reads those nested objects through their own bindings. read_order and
 * read_execute_response parse a whole body into a record, and the to_json overloads write a record
 * back under the same keys.
 */
#include "domains/ultra/types.hpp"

#include <type_traits>

#include "platform/json/record.hpp"

namespace halvek::ultra {

using json::field;

// Every key is the service's; a record that is not an object is "struct record" in messages.
HALVEK_JSON_RECORD(UltraSwapInfo, "record", Keyed, field<&UltraSwapInfo::amm_key>("ammKey"),
                   field<&UltraSwapInfo::label>("label"), field<&UltraSwapInfo::input_mint>("inputMint"),
                   field<&UltraSwapInfo::output_mint>("outputMint"), field<&UltraSwapInfo::in_amount>("inAmount"),
                   field<&UltraSwapInfo::out_amount>("outAmount"), field<&UltraSwapInfo::fee_amount>("feeAmount"),
                   field<&UltraSwapInfo::fee_mint>("feeMint"));

// percent and bps are unsigned 64-bit fields, so a negative or fractional value in either one
// fails the whole read.
HALVEK_JSON_RECORD(UltraRoutePlan, "record", Keyed, field<&UltraRoutePlan::swap_info>("swapInfo"),
                   field<&UltraRoutePlan::percent>("percent"), field<&UltraRoutePlan::bps>("bps"));

HALVEK_JSON_RECORD(UltraPlatformFee, "record", Keyed, field<&UltraPlatformFee::amount>("amount"),
                   field<&UltraPlatformFee::fee_bps>("feeBps"));

// Every member of the struct is bound here with its key, in the struct's declaration order.
// slippageBps is a 16-bit field, so a reply carrying 70000 there fails as a whole.
HALVEK_JSON_RECORD(UltraOrderFull, "record", Keyed, field<&UltraOrderFull::mode>("mode"),
                   field<&UltraOrderFull::input_mint>("inputMint"), field<&UltraOrderFull::output_mint>("outputMint"),
                   field<&UltraOrderFull::in_amount>("inAmount"), field<&UltraOrderFull::out_amount>("outAmount"),
                   field<&UltraOrderFull::in_usd_value>("inUsdValue"),
                   field<&UltraOrderFull::out_usd_value>("outUsdValue"),
                   field<&UltraOrderFull::price_impact>("priceImpact"),
                   field<&UltraOrderFull::swap_usd_value>("swapUsdValue"),
                   field<&UltraOrderFull::other_amount_threshold>("otherAmountThreshold"),
                   field<&UltraOrderFull::swap_mode>("swapMode"), field<&UltraOrderFull::slippage_bps>("slippageBps"),
                   field<&UltraOrderFull::price_impact_pct>("priceImpactPct"),
                   field<&UltraOrderFull::route_plan>("routePlan"), field<&UltraOrderFull::fee_mint>("feeMint"),
                   field<&UltraOrderFull::fee_bps>("feeBps"), field<&UltraOrderFull::platform_fee>("platformFee"),
                   field<&UltraOrderFull::signature_fee_lamports>("signatureFeeLamports"),
                   field<&UltraOrderFull::signature_fee_payer>("signatureFeePayer"),
                   field<&UltraOrderFull::prioritization_fee_lamports>("prioritizationFeeLamports"),
                   field<&UltraOrderFull::prioritization_fee_payer>("prioritizationFeePayer"),
                   field<&UltraOrderFull::rent_fee_lamports>("rentFeeLamports"),
                   field<&UltraOrderFull::rent_fee_payer>("rentFeePayer"),
                   field<&UltraOrderFull::swap_type>("swapType"), field<&UltraOrderFull::router>("router"),
                   field<&UltraOrderFull::transaction>("transaction"), field<&UltraOrderFull::gasless>("gasless"),
                   field<&UltraOrderFull::request_id>("requestId"), field<&UltraOrderFull::total_time>("totalTime"),
                   field<&UltraOrderFull::taker>("taker"), field<&UltraOrderFull::quote_id>("quoteId"),
                   field<&UltraOrderFull::maker>("maker"), field<&UltraOrderFull::expire_at>("expireAt"),
                   field<&UltraOrderFull::error_code>("errorCode"),
                   field<&UltraOrderFull::error_message>("errorMessage"));

// status is the only field without optional, and that is what makes it required.
HALVEK_JSON_RECORD(UltraExecuteResponse, "record", Keyed, field<&UltraExecuteResponse::status>("status"),
                   field<&UltraExecuteResponse::signature>("signature"), field<&UltraExecuteResponse::error>("error"));

// Both readers pass the body straight to parse_record_as; no trimming or earlier check happens
// here.
std::expected<UltraOrderFull, std::string> read_order(std::string_view body) {
  return json::parse_record_as<UltraOrderFull>(body);
}

std::expected<UltraExecuteResponse, std::string> read_execute_response(std::string_view body) {
  return json::parse_record_as<UltraExecuteResponse>(body);
}

// This assigns to j, so whatever j held before is replaced by the record's written form.
void to_json(json::Json& j, const UltraOrderFull& order) { j = json::write_value(order); }

void to_json(json::Json& j, const UltraExecuteResponse& response) { j = json::write_value(response); }

}  // namespace halvek::ultra
