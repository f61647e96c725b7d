#include "domains/ultra/types.hpp"

#include <concepts>
#include <type_traits>

#include "platform/json/record.hpp"
#include "platform/util/try.hpp"

namespace halvek::ultra {
namespace {

using json::Json;

// Each record lists its fields once, in declaration order; reading, writing and the key shape
// for the parser are all driven by that one list. `R` is the record or the const record.
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, UltraSwapInfo>
void visit_fields(R& r, V&& v) {
  v("ammKey", r.amm_key);
  v("label", r.label);
  v("inputMint", r.input_mint);
  v("outputMint", r.output_mint);
  v("inAmount", r.in_amount);
  v("outAmount", r.out_amount);
  v("feeAmount", r.fee_amount);
  v("feeMint", r.fee_mint);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, UltraRoutePlan>
void visit_fields(R& r, V&& v) {
  v("swapInfo", r.swap_info);
  v("percent", r.percent);
  v("bps", r.bps);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, UltraPlatformFee>
void visit_fields(R& r, V&& v) {
  v("amount", r.amount);
  v("feeBps", r.fee_bps);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, UltraOrderFull>
void visit_fields(R& r, V&& v) {
  v("mode", r.mode);
  v("inputMint", r.input_mint);
  v("outputMint", r.output_mint);
  v("inAmount", r.in_amount);
  v("outAmount", r.out_amount);
  v("inUsdValue", r.in_usd_value);
  v("outUsdValue", r.out_usd_value);
  v("priceImpact", r.price_impact);
  v("swapUsdValue", r.swap_usd_value);
  v("otherAmountThreshold", r.other_amount_threshold);
  v("swapMode", r.swap_mode);
  v("slippageBps", r.slippage_bps);
  v("priceImpactPct", r.price_impact_pct);
  v("routePlan", r.route_plan);
  v("feeMint", r.fee_mint);
  v("feeBps", r.fee_bps);
  v("platformFee", r.platform_fee);
  v("signatureFeeLamports", r.signature_fee_lamports);
  v("signatureFeePayer", r.signature_fee_payer);
  v("prioritizationFeeLamports", r.prioritization_fee_lamports);
  v("prioritizationFeePayer", r.prioritization_fee_payer);
  v("rentFeeLamports", r.rent_fee_lamports);
  v("rentFeePayer", r.rent_fee_payer);
  v("swapType", r.swap_type);
  v("router", r.router);
  v("transaction", r.transaction);
  v("gasless", r.gasless);
  v("requestId", r.request_id);
  v("totalTime", r.total_time);
  v("taker", r.taker);
  v("quoteId", r.quote_id);
  v("maker", r.maker);
  v("expireAt", r.expire_at);
  v("errorCode", r.error_code);
  v("errorMessage", r.error_message);
}

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, UltraExecuteResponse>
void visit_fields(R& r, V&& v) {
  v("status", r.status);
  v("signature", r.signature);
  v("error", r.error);
}

template <class T>
concept Record = requires(T& r) {
  visit_fields(r, [](std::string_view, auto&) {});
};

using json::kIsList;
using json::kIsOptional;
using json::Unwrap;

template <Record R>
const json::Shape& shape_of();

// The shape of the record a field holds (itself, in a list, or optional), or none.
template <class Field>
const json::Shape* nested_shape() {
  using Inner = typename Unwrap<Field>::type;
  if constexpr (Record<Inner>)
    return &shape_of<Inner>();
  else
    return nullptr;
}

template <Record R>
const json::Shape& shape_of() {
  static const json::Shape shape = [] {
    json::Shape s;
    R probe{};
    visit_fields(probe, [&](std::string_view key, auto& field) {
      s.keys.push_back({key, nested_shape<std::remove_cvref_t<decltype(field)>>()});
    });
    return s;
  }();
  return shape;
}

template <class T>
std::expected<T, std::string> read_value(const Json& value);

template <Record R>
std::expected<R, std::string> read_record(const Json& value) {
  HALVEK_TRY(fields, json::ObjectReader::of(value, "record"));
  R out{};
  std::string error;
  visit_fields(out, [&](std::string_view key, auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    if (!error.empty()) return;
    const Json* v = fields.find(key);
    if constexpr (kIsOptional<Field>) {
      // Absent and null both give an absent value.
      if (v == nullptr || v->is_null()) return;
      auto r = read_value<typename Field::value_type>(*v);
      if (r)
        field = std::move(*r);
      else
        error = std::move(r).error();
    } else {
      if (v == nullptr) {
        error = json::missing_field(key);
        return;
      }
      auto r = read_value<Field>(*v);
      if (r)
        field = std::move(*r);
      else
        error = std::move(r).error();
    }
  });
  if (!error.empty()) return std::unexpected(std::move(error));
  return out;
}

template <class T>
std::expected<T, std::string> read_value(const Json& value) {
  if constexpr (Record<T>)
    return read_record<T>(value);
  else
    return json::read_field_value<T>(
        value, []<class U>(std::type_identity<U>, const Json& inner) { return read_value<U>(inner); });
}

template <class T>
Json write_value(const T& value) {
  if constexpr (Record<T>) {
    Json j = Json::object();
    visit_fields(value, [&](std::string_view key, const auto& field) { j[std::string(key)] = write_value(field); });
    return j;
  } else {
    return json::write_field_value(value, [](const auto& inner) { return write_value(inner); });
  }
}

template <Record R>
std::expected<R, std::string> read_body(std::string_view body) {
  HALVEK_TRY(value, json::parse_record(body, shape_of<R>()));
  return read_record<R>(value);
}

}  // namespace

std::expected<UltraOrderFull, std::string> read_order(std::string_view body) { return read_body<UltraOrderFull>(body); }

std::expected<UltraExecuteResponse, std::string> read_execute_response(std::string_view body) {
  return read_body<UltraExecuteResponse>(body);
}

void to_json(json::Json& j, const UltraOrderFull& order) { j = write_value(order); }

void to_json(json::Json& j, const UltraExecuteResponse& response) { j = write_value(response); }

}  // namespace halvek::ultra
