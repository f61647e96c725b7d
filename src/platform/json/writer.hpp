#pragma once
// Compact JSON text written in pieces: the bytes of json::dump, handed to a sink a block at a
// time, so a large answer is never held as one text.
#include <cstddef>
#include <cstdint>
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

// Appends the text of values one at a time, each in the bytes json::dump gives it; the caller
// writes the punctuation between them. For a large answer written without building its value.
class TextWriter {
 public:
  explicit TextWriter(std::string& out);
  std::string& out() { return out_; }
  void raw(char c) { out_ += c; }
  void raw(std::string_view text) { out_ += text; }
  void text(std::string_view s);
  void number(std::int64_t n);
  void number(std::uint64_t n);
  // A float that is not finite is written null.
  void real(double d);
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void null() { out_ += "null"; }
  void value(const Json& v);

 private:
  std::string& out_;
  nlohmann::detail::serializer<Json> library_;
};

// A value whose text is already written (`text` must be one JSON value, as dump writes it):
// dump, append and write give `text` as it is, and wipe_texts wipes it.
Json written(std::string_view text);
bool is_written(const Json& value);
std::string_view written_text(const Json& value);

}  // namespace halvek::json
