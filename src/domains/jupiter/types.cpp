#include "domains/jupiter/types.hpp"

#include "platform/json/json.hpp"
#include "platform/util/try.hpp"

namespace halvek::jupiter {

std::expected<JupiterQuoteResponse, std::string> read_quote_response(std::string_view body) {
  static const json::Shape kShape{{{"outAmount"}}};
  HALVEK_TRY(value, json::parse_record(body, kShape));
  HALVEK_TRY(fields, json::ObjectReader::of(value, "JupiterQuoteResponse"));
  HALVEK_TRY(out_amount, fields.opt_text("outAmount"));
  return JupiterQuoteResponse{std::move(out_amount)};
}

}  // namespace halvek::jupiter
