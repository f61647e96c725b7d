// The swap service's order and execute answers and the quote body.
#include <cstdint>
#include <string_view>

#include "domains/jupiter/net.hpp"
#include "domains/jupiter/types.hpp"
#include "domains/ultra/types.hpp"

// Every reader gets the raw text, and the order and execute values that read back are converted to
// JSON and dumped, so the conversion sees every value the readers accept.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto order = halvek::ultra::read_order(text)) (void)halvek::json::dump(halvek::json::Json(*order));
  if (auto done = halvek::ultra::read_execute_response(text)) (void)halvek::json::dump(halvek::json::Json(*done));
  (void)halvek::jupiter::read_quote_response(text);
  (void)halvek::jupiter::parse_float_literal(text);
  return 0;
}
