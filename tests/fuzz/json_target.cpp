// The strict JSON layer: parse and parse_record never throw, and what they accept dumps to
// text that parses back to the same value, byte for byte the library's own compact text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/json.hpp"

using halvek::json::Shape;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Shape inner{{{"x"}, {"y"}}};
  static const Shape shape{{{"a"}, {"b", &inner}, {"mints", &inner}}};
  for (const bool record : {false, true}) {
    auto value = record ? halvek::json::parse_record(text, shape) : halvek::json::parse(text);
    if (!value) continue;
    const std::string dumped = halvek::json::dump(*value);
    auto again = halvek::json::parse_record(dumped, Shape{});
    if (!again || *again != *value) std::abort();
    if (dumped != value->dump(-1, ' ', false, halvek::json::Json::error_handler_t::replace)) std::abort();
    (void)halvek::json::describe(*value);
  }
  return 0;
}
