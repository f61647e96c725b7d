#include "platform/json/writer.hpp"

#include <charconv>

namespace halvek::json {
namespace {

// Strings of printable ASCII without quote or backslash are written as they are; every other
// value whose text takes more than that (escapes, UTF-8 checks, floats) goes through the library's
// own serializer, so the bytes stay those of dump().
bool plain(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  return true;
}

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
          key_text(key);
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
      case Json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        if (plain(s))
          quoted(s);
        else
          library_.dump(v, false, false, 0);
        break;
      }
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::number_integer:
        number(v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        number(v.get<std::uint64_t>());
        break;
      default:
        library_.dump(v, false, false, 0);
        break;  // floats, binary, discarded
    }
    spill();
  }

  void finish() {
    if (sink_ != nullptr && !out_.empty()) sink_->write(out_);
    if (sink_ != nullptr) out_.clear();
  }

 private:
  void key_text(const std::string& key) {
    if (plain(key))
      quoted(key);
    else
      library_.dump(Json(key), false, false, 0);
  }
  void quoted(std::string_view s) {
    out_ += '"';
    out_ += s;
    out_ += '"';
  }
  template <class N>
  void number(N n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, end);
  }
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
  Writer writer(out, nullptr, 0);
  writer.value(value);
}

}  // namespace halvek::json
