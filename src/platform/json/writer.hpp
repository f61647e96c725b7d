#pragma once
// Compact JSON text written in pieces: the bytes of json::dump, handed to a sink a block at a
// time, so a large answer is never held as one text.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace halvek::json {

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view text) = 0;
};

// Writes `value` as json::dump would, in blocks of about `block` bytes (the last one shorter).
void write(const Json& value, TextSink& sink, std::size_t block = std::size_t{1} << 16);

// Appends the text of json::dump(value) to `out`.
void append(const Json& value, std::string& out);

}  // namespace halvek::json
