/*
 * Writes a Json value as compact text with the same bytes as the library's dump using the replace
 * error handler, either appended to a string or sent to a TextSink in blocks. Writer walks the
 * value recursively and writes brackets, plain ASCII strings and integers itself. It hands escaped
 * strings, floats and other binary values to the library serializer, which appends to the same
 * buffer. After each value it spills the buffer to the sink once it reaches the block size, and
 * finish sends the rest. Binary values with the written subtype are copied out as they are.
 */
#include "platform/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace halvek::json {
namespace {

// Marks a binary value as text already written ("jsontext").
constexpr std::uint64_t kWrittenSubtype = 0x6a736f6e74657874;

// Appends `s` quoted when it is printable ASCII without quote or backslash; false (and nothing
// appended) otherwise.
bool append_plain(std::string_view s, std::string& out) {
  // Built at compile time: only bytes 0x20 to 0x7E, other than quote and backslash, map to true.
  // Control bytes and every byte of a multi-byte UTF-8 sequence therefore send the string to the
  // library for escaping and checking.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
  }();
  for (unsigned char c : s)
    if (!kPlain[c]) return false;
  out += '"';
  out += s;
  out += '"';
  return true;
}

template <class N>
void append_number(N n, std::string& out) {
  // 24 bytes holds the longest integer text, 20 characters for both the int64 minimum and the
  // uint64 maximum.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Strings that are not plain (escapes, UTF-8 checks) and floats go through the library's own
// serializer, so the bytes stay those of dump().
class Writer {
 public:
  Writer(std::string& out, TextSink* sink, std::size_t block)
      : out_(out),
        sink_(sink),
        block_(block),
        library_(nlohmann::detail::output_adapter<char, std::string>(out_), ' ', Json::error_handler_t::replace) {}

  void value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::object: {
        const auto& members = v.get_ref<const Json::object_t&>();
        out_ += '{';
        bool first = true;
        for (const auto& [key, item] : members) {
          if (!first) out_ += ',';
          first = false;
          // Keys come in the object's own iteration order, as dump writes them. A key that is not
          // plain is wrapped in a string Json, so it is escaped exactly as a string value would
          // be.
          if (!append_plain(key, out_)) library_.dump(Json(key), false, false, 0);
          out_ += ':';
          value(item);
        }
        out_ += '}';
        break;
      }
      case Json::value_t::array: {
        const auto& items = v.get_ref<const Json::array_t&>();
        out_ += '[';
        bool first = true;
        for (const auto& item : items) {
          if (!first) out_ += ',';
          first = false;
          value(item);
          spill();
        }
        out_ += ']';
        break;
      }
      case Json::value_t::string:
        if (!append_plain(v.get_ref<const std::string&>(), out_)) library_.dump(v, false, false, 0);
        break;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::number_integer:
        append_number(v.get<std::int64_t>(), out_);
        break;
      case Json::value_t::number_unsigned:
        append_number(v.get<std::uint64_t>(), out_);
        break;
      case Json::value_t::binary:
        if (is_written(v)) {
          written(written_text(v));
          break;
        }
        library_.dump(v, false, false, 0);
        break;
      default:
        library_.dump(v, false, false, 0);
        break;  // floats, discarded
    }
    spill();
  }

  // Sends what is left as the last, shorter block. An empty buffer is not sent. Without a sink the
  // text stays in out_ for the caller.
  void finish() {
    if (sink_ != nullptr && !out_.empty()) sink_->write(out_);
    if (sink_ != nullptr) out_.clear();
  }

 private:
  // Text already written goes to the sink as it is, whole blocks of it without a copy.
  void written(std::string_view text) {
    if (sink_ == nullptr) {
      out_ += text;
      return;
    }
    // The buffer is first filled up to exactly one block, so blocks leave in order and each one
    // but the last has at least block_ bytes. The inner min stops the subtraction from wrapping
    // when out_ is already at or past block_. Example: block_ 8, out_ 5 bytes, text 20 bytes: 3
    // bytes fill the buffer and spill, two 8-byte views go straight to the sink, and 1 byte stays.
    if (!out_.empty()) {
      const std::size_t n = std::min(block_ - std::min(block_, out_.size()), text.size());
      out_.append(text.substr(0, n));
      text.remove_prefix(n);
      spill();
      if (text.empty()) return;
    }
    while (text.size() >= block_) {
      sink_->write(text.substr(0, block_));
      text.remove_prefix(block_);
    }
    out_ += text;
  }
  // The whole buffer goes out, so a block can exceed block_ by the text of the last piece
  // appended.
  void spill() {
    if (sink_ != nullptr && out_.size() >= block_) {
      sink_->write(out_);
      out_.clear();
    }
  }

  std::string& out_;
  TextSink* sink_;
  std::size_t block_;
  nlohmann::detail::serializer<Json> library_;
};

}  // namespace

void write(const Json& value, TextSink& sink, std::size_t block) {
  std::string buffer;
  buffer.reserve(block + block / 4);
  Writer writer(buffer, &sink, block);
  writer.value(value);
  writer.finish();
}

void append(const Json& value, std::string& out) {
  // With no sink, spill never fires and written text is appended whole after out's existing
  // contents.
  Writer writer(out, nullptr, 0);
  writer.value(value);
}

TextWriter::TextWriter(std::string& out)
    : out_(out),
      library_(nlohmann::detail::output_adapter<char, std::string>(out_), ' ', Json::error_handler_t::replace) {}

void TextWriter::text(std::string_view s) {
  if (!append_plain(s, out_)) library_.dump(Json(std::string(s)), false, false, 0);
}

void TextWriter::number(std::int64_t n) { append_number(n, out_); }
void TextWriter::number(std::uint64_t n) { append_number(n, out_); }

// Finite values take the library's float format, so the digits match dump.
void TextWriter::real(double d) {
  if (std::isfinite(d))
    library_.dump(Json(d), false, false, 0);
  else
    null();
}

void TextWriter::value(const Json& v) { append(v, out_); }

Json written(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return Json::binary(Json::binary_t::container_type(bytes, bytes + text.size()), kWrittenSubtype);
}

bool is_written(const Json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kWrittenSubtype;
}

std::string_view written_text(const Json& value) {
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace halvek::json
