/*
 * Binds the quote reply's single JSON key, outAmount, to JupiterQuoteResponse, and reads a whole
 * body through the generic record parser.
 */
#include "domains/jupiter/types.hpp"

#include <type_traits>

#include "platform/json/record.hpp"

namespace halvek::jupiter {

using json::field;

HALVEK_JSON_RECORD(JupiterQuoteResponse, "JupiterQuoteResponse", Keyed,
                   field<&JupiterQuoteResponse::out_amount>("outAmount"));

std::expected<JupiterQuoteResponse, std::string> read_quote_response(std::string_view body) {
  return json::parse_record_as<JupiterQuoteResponse>(body);
}

}  // namespace halvek::jupiter
