#include "platform/json/json.hpp"

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/json/writer.hpp"
#include "platform/util/try.hpp"

namespace halvek::json {
namespace {

// The library's text names the byte offset and what it expected; it quotes at most the last
// token read, so that part is trimmed away to keep secrets out of messages.
std::string parse_error_text(const Json::parse_error& e) {
  std::string what = e.what();
  if (auto pos = what.find("; last read:"); pos != std::string::npos) what.erase(pos);
  if (auto pos = what.find("parse error"); pos != std::string::npos) what.erase(0, pos);
  return what;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// The scanners below run on text the parser has accepted. `i` is at the opening quote.
std::size_t string_end(std::string_view text, std::size_t i) {
  for (++i; i < text.size() && text[i] != '"'; ++i)
    if (text[i] == '\\') ++i;
  return i + 1;
}

std::size_t value_end(std::string_view text, std::size_t i) {
  if (text[i] == '"') return string_end(text, i);
  if (text[i] != '{' && text[i] != '[') {
    while (i < text.size() && !is_space(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
  }
  int depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      continue;
    }
    if (c == '{' || c == '[')
      ++depth;
    else if ((c == '}' || c == ']') && --depth == 0)
      return i + 1;
    ++i;
  }
  return i;
}

std::string float_text(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc{}) return "NaN";
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Follows the parser's events with the shapes of the values it is in, and keeps the first
// listed key given twice. Inside a tagged union the check waits for the object's end, when the
// tag is known; a repeat found deeper down waits there too, with the key it sits under.
class RepeatedKeys {
 public:
  explicit RepeatedKeys(const Shape& root) : root_(&root) {}

  // Parser events (see Checked below); `text` is the value of a string, null for other scalars.
  void begin(bool is_array) { open(is_array); }
  void end() { close(); }
  void key(const std::string& name) { on_key(name); }
  void scalar(const std::string* text) { on_scalar(text); }
  const std::string& first() const { return first_; }
  // The number of keys met before the one that made `first` fail (that key's ordinal).
  std::size_t first_at() const { return first_at_; }

 private:
  struct Next {
    const Shape* shape = nullptr;
    bool list = false;
  };
  struct Deferred {
    std::string via;
    std::string message;
    std::size_t at;
  };
  struct Frame {
    const Shape* shape = nullptr;  // null inside values the reader skips
    bool is_array = false;
    bool list = false;                                            // array: every element has `shape`
    std::size_t index = 0;                                        // array: elements begun so far
    std::string via;                                              // the key of the parent object this value sits under
    std::string last_key;                                         // object: the key whose value comes next
    std::set<std::string, std::less<>> seen;                      // plain object: listed keys met
    std::map<std::string, int, std::less<>> counts;               // union object: every key met
    std::map<std::string, std::size_t, std::less<>> repeated_at;  // union object: each key's second time
    bool tag_seen = false;
    bool awaiting_tag = false;
    std::optional<std::string> tag_value;
    std::vector<Deferred> deferred;

    bool is_union() const { return shape != nullptr && !shape->tag.empty(); }
  };

  static const Shape::Key* find_key(const Shape& shape, std::string_view name) {
    for (const auto& k : shape.keys)
      if (k.name == name) return &k;
    return nullptr;
  }
  static const Shape* variant_of(const Shape& shape, const std::optional<std::string>& tag) {
    if (!tag) return nullptr;
    for (const auto& v : shape.variants)
      if (v.name == *tag) return v.shape;
    return nullptr;
  }
  static const Shape::Key* find_in_union(const Shape& shape, std::string_view name) {
    for (const auto& v : shape.variants)
      if (const auto* k = find_key(*v.shape, name)) return k;
    return nullptr;
  }

  // The shape of the value that begins now; in an array, counts it as the next element.
  Next next_value() {
    if (stack_.empty()) return {root_, false};
    Frame& top = stack_.back();
    if (!top.is_array) return pending_;
    const std::size_t i = top.index++;
    if (top.shape == nullptr) return {};
    if (top.list) return {top.shape, false};
    if (top.is_union()) {
      if (i == 0) return {};
      const Shape* v = variant_of(*top.shape, top.tag_value);
      if (v == nullptr || i - 1 >= v->keys.size()) return {};
      return {v->keys[i - 1].nested, v->keys[i - 1].list};
    }
    if (top.shape->positional) {
      if (i >= top.shape->keys.size()) return {};
      return {top.shape->keys[i].nested, top.shape->keys[i].list};
    }
    return {top.shape, false};
  }

  void open(bool is_array) {
    Frame frame;
    if (!stack_.empty() && !stack_.back().is_array) {
      frame.via = stack_.back().last_key;
      stack_.back().awaiting_tag = false;
    }
    const Next next = next_value();
    frame.is_array = is_array;
    frame.list = is_array && next.list;
    // An object where a list belongs is refused by the reader anyway.
    frame.shape = !is_array && next.list ? nullptr : next.shape;
    stack_.push_back(std::move(frame));
  }

  void close() {
    if (stack_.empty()) return;
    const std::size_t depth = stack_.size() - 1;
    Frame& frame = stack_.back();
    if (!frame.is_array && frame.is_union()) {
      if (const Shape* v = variant_of(*frame.shape, frame.tag_value)) {
        for (const auto& k : v->keys)
          if (auto it = frame.counts.find(k.name); it != frame.counts.end() && it->second > 1)
            found(duplicate_field(k.name), depth, frame.repeated_at.find(k.name)->second);
        for (auto& d : frame.deferred)
          if (find_key(*v, d.via) != nullptr) found(std::move(d.message), depth, d.at);
      }
    }
    stack_.pop_back();
  }

  void on_key(const std::string& name) {
    pending_ = {};
    const std::size_t at = keys_++;
    if (stack_.empty()) return;
    const std::size_t depth = stack_.size() - 1;
    Frame& frame = stack_.back();
    frame.last_key = name;
    if (frame.shape == nullptr) return;
    if (frame.is_union()) {
      if (name == frame.shape->tag) {
        if (frame.tag_seen) found(duplicate_field(name), depth, at);
        frame.tag_seen = true;
        frame.awaiting_tag = true;
        return;
      }
      if (++frame.counts[name] == 2) frame.repeated_at[name] = at;
      if (const auto* k = find_in_union(*frame.shape, name)) pending_ = {k->nested, k->list};
      return;
    }
    const auto* k = find_key(*frame.shape, name);
    if (k == nullptr) return;
    if (!frame.seen.insert(name).second) found(duplicate_field(name), depth, at);
    pending_ = {k->nested, k->list};
  }

  void on_scalar(const std::string* text) {
    if (stack_.empty()) return;
    Frame& top = stack_.back();
    if (!top.is_array) {
      if (top.awaiting_tag && text != nullptr && !top.tag_value) top.tag_value = *text;
      top.awaiting_tag = false;
      return;
    }
    const bool tag_slot = top.shape != nullptr && !top.list && top.is_union() && top.index == 0;
    next_value();
    if (tag_slot && text != nullptr) top.tag_value = *text;
  }

  // A repeat inside a union object counts only once its variant is known to list the way down.
  // Of the repeats that count, the one met first in the text wins.
  void found(std::string message, std::size_t depth, std::size_t at) {
    for (std::size_t j = depth; j-- > 0;) {
      if (!stack_[j].is_array && stack_[j].is_union()) {
        stack_[j].deferred.push_back({stack_[j + 1].via, std::move(message), at});
        return;
      }
    }
    if (first_.empty() || at < first_at_) {
      first_ = std::move(message);
      first_at_ = at;
    }
  }

  const Shape* root_;
  std::vector<Frame> stack_;
  Next pending_;  // set by each key for the value after it
  std::size_t keys_ = 0;
  std::string first_;
  std::size_t first_at_ = 0;
};

// Thrown from the parser's events to stop at the first container past the limit: the values
// built from the text are copied and written out recursively, so their depth must stay bounded.
struct TooDeep {};

// The library's own value builder behind the parser, with `Hook` told of every event
// (begin(is_array), end(), key(name), scalar(text or null)) and the depth limit checked. The
// builder of the library's callback parser would look through an object's members for
// discarded ones each time one of its values ends, n times n for an object of objects.
template <class Hook>
class Checked {
 public:
  using Builder = nlohmann::detail::json_sax_dom_parser<Json>;
  Checked(Json& result, Hook& hook) : builder_(result, /*allow_exceptions=*/true), hook_(hook) {}

  bool null() { return scalar(builder_.null()); }
  bool boolean(bool v) { return scalar(builder_.boolean(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(builder_.number_integer(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(builder_.number_unsigned(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t& text) {
    return scalar(builder_.number_float(v, text));
  }
  bool string(Json::string_t& v) {
    hook_.scalar(&v);
    return builder_.string(v);
  }
  bool binary(Json::binary_t& v) { return scalar(builder_.binary(v)); }
  bool start_object(std::size_t n) {
    open(false);
    return builder_.start_object(n);
  }
  bool key(Json::string_t& name) {
    hook_.key(name);
    return builder_.key(name);
  }
  bool end_object() {
    close();
    return builder_.end_object();
  }
  bool start_array(std::size_t n) {
    open(true);
    return builder_.start_array(n);
  }
  bool end_array() {
    close();
    return builder_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return builder_.parse_error(position, token, e);
  }

 private:
  bool scalar(bool built) {
    hook_.scalar(nullptr);
    return built;
  }
  void open(bool is_array) {
    if (open_ >= kMaxDepth) throw TooDeep{};
    ++open_;
    hook_.begin(is_array);
  }
  void close() {
    --open_;
    hook_.end();
  }

  Builder builder_;
  Hook& hook_;
  int open_ = 0;
};

// Runs `parse`, one of the library's parsers; every failure becomes its error text.
template <class Parse>
std::expected<Json, std::string> guarded(Parse&& parse) {
  try {
    return parse();
  } catch (const TooDeep&) {
    return std::unexpected("parse error: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  } catch (const Json::parse_error& e) {
    return std::unexpected(parse_error_text(e));
  } catch (const Json::out_of_range&) {
    // A number beyond a double (1e400, a 400-digit integer); the library's text quotes it.
    return std::unexpected(std::string("parse error: number out of range"));
  } catch (const Json::exception&) {
    return std::unexpected(std::string("parse error: not a JSON value"));
  }
}

// Runs the library's parser with `hook`.
template <typename Hook>
std::expected<Json, std::string> run_parser(std::string_view text, Hook& hook) {
  return guarded([&]() -> std::expected<Json, std::string> {
    Json result;
    Checked<Hook> events(result, hook);
    if (!Json::sax_parse(text.begin(), text.end(), &events)) return std::unexpected(std::string("parse error"));
    return result;
  });
}

// Keeps the first key given twice in one object.
class FirstRepeat {
 public:
  void begin(bool is_array) { seen_.emplace_back(is_array); }
  void end() {
    if (!seen_.empty()) seen_.pop_back();
  }
  void key(const std::string& name) {
    const std::size_t at = keys_++;
    if (seen_.empty()) return;
    if (!seen_.back().keys.insert(name).second && first_.empty()) {
      first_ = name;
      first_at_ = at;
    }
  }
  void scalar(const std::string*) {}
  const std::string& first() const { return first_; }
  // The ordinal of that key's second time among all keys in text order.
  std::size_t first_at() const { return first_at_; }

 private:
  struct Open {
    explicit Open(bool) {}
    std::set<std::string, std::less<>> keys;
  };
  std::vector<Open> seen_;  // one per open container; arrays' stay empty
  std::size_t keys_ = 0;
  std::string first_;
  std::size_t first_at_ = 0;
};

// Checks nothing beyond the parser's own limits.
struct NoChecks {
  void begin(bool) {}
  void end() {}
  void key(const std::string&) {}
  void scalar(const std::string*) {}
};

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) {
  FirstRepeat repeated;
  auto result = run_parser(text, repeated);
  if (result && !repeated.first().empty()) return std::unexpected(duplicate_field(repeated.first()));
  return result;
}

std::expected<Json, std::string> parse_record(std::string_view text, const Shape& shape) {
  RepeatedKeys repeated(shape);
  auto result = run_parser(text, repeated);
  if (result && !repeated.first().empty()) return std::unexpected(repeated.first());
  return result;
}

namespace {

// The value as the text holds it before its key number `cut_at` (counted over all keys in
// text order): that member and everything after it are left out, in every open container.
std::expected<Json, std::string> parse_before_key(std::string_view text, std::size_t cut_at) {
  // The library's callback parser, which can leave members out; it is slower on objects of
  // objects, and only runs for a text that already failed.
  std::size_t keys = 0;
  bool cut = false;
  auto callback = [&](int depth, Json::parse_event_t event, Json&) -> bool {
    switch (event) {
      case Json::parse_event_t::key:
        if (keys++ == cut_at) cut = true;
        return !cut;
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        return !cut;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        // Reported only for the containers kept, all of which began before the cut.
        return true;
      case Json::parse_event_t::value:
        return !cut;
    }
    return true;
  };
  return guarded([&]() -> std::expected<Json, std::string> {
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
  });
}

}  // namespace

std::expected<RecordText, std::string> parse_record_text(std::string_view text, const Shape* shape) {
  RecordText out;
  std::optional<std::size_t> cut_at;
  if (shape != nullptr) {
    RepeatedKeys repeated(*shape);
    HALVEK_TRY(value, run_parser(text, repeated));
    out.value = std::move(value);
    if (!repeated.first().empty()) {
      out.repeat = repeated.first();
      cut_at = repeated.first_at();
    }
  } else {
    FirstRepeat repeated;
    HALVEK_TRY(value, run_parser(text, repeated));
    out.value = std::move(value);
    if (!repeated.first().empty()) {
      out.repeat = duplicate_field(repeated.first());
      cut_at = repeated.first_at();
    }
  }
  if (cut_at) {
    HALVEK_TRY(before, parse_before_key(text, *cut_at));
    out.before_repeat = std::move(before);
  }
  return out;
}

bool cut_short(std::string_view failure) {
  return failure.starts_with("missing field `") || failure.starts_with("invalid length ");
}

std::expected<Json, std::string> parse_lenient(std::string_view text) {
  // For an object the library keeps the last value of a repeated key.
  NoChecks none;
  return run_parser(text, none);
}

std::expected<std::vector<Member>, std::string> object_members(std::string_view text) {
  // The whole text first, with the parser's limits on depth and numbers; the scan below then
  // only runs on text the parser accepted.
  HALVEK_TRY(whole, parse_lenient(text));
  if (!whole.is_object()) return std::unexpected(invalid_type(whole, "a map"));
  // The parser skips a byte-order mark at the start.
  std::size_t i = skip_space(text, text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  std::vector<Member> members;
  for (i = skip_space(text, i + 1); text[i] != '}'; i = skip_space(text, i + 1)) {
    const std::size_t key_end = string_end(text, i);
    // The key as the parser reads it, escapes decoded.
    std::string key = Json::parse(text.substr(i, key_end - i)).get<std::string>();
    const std::size_t start = skip_space(text, skip_space(text, key_end) + 1);
    const std::size_t end = value_end(text, start);
    members.push_back({std::move(key), text.substr(start, end - start)});
    i = skip_space(text, end);
    if (text[i] == '}') break;
  }
  return members;
}

std::expected<std::vector<Member>, std::string> unique_members(std::string_view text) {
  auto members = object_members(text);
  if (!members) return members;
  std::set<std::string_view> seen;
  for (const auto& m : *members)
    if (!seen.insert(m.key).second) return std::unexpected(duplicate_field(m.key));
  return members;
}

std::string dump(const Json& value) {
  std::string out;
  append(value, out);
  return out;
}

std::string dump_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      return "discarded value";
  }
  return "value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  std::string expected;
  if (names.size() == 2) {
    expected = quoted(names[0]) + " or " + quoted(names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += quoted(names[i]);
    }
  }
  return "unknown variant `" + std::string(text) + "`, expected " + expected;
}

namespace {

std::optional<std::size_t> index_of(std::string_view text, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

}  // namespace

std::expected<std::size_t, std::string> read_variant(const Json& value, std::span<const std::string_view> names) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto i = index_of(text, names)) return *i;
    return std::unexpected(unknown_variant(text, names));
  }
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    const auto it = value.begin();
    auto i = index_of(it.key(), names);
    if (!i) return std::unexpected(unknown_variant(it.key(), names));
    if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit"));
    return *i;
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

std::expected<std::string, std::string> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<double, std::string> read_f64(const Json& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

std::expected<ObjectReader, std::string> ObjectReader::of(const Json& value, std::string_view record_name) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct " + std::string(record_name)));
  return ObjectReader(value);
}

std::expected<ObjectReader, std::string> ObjectReader::of_record(const Json& value, std::string_view record_name,
                                                                 std::span<const std::string_view> keys) {
  const std::string name = "struct " + std::string(record_name);
  if (value.is_object()) return ObjectReader(value, keys, false);
  if (!value.is_array()) return std::unexpected(invalid_type(value, name));
  if (value.size() < keys.size())
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + name + " with " +
                           std::to_string(keys.size()) + " elements");
  if (value.size() > keys.size())
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  return ObjectReader(value, keys, true);
}

const Json* ObjectReader::find(std::string_view key) const {
  if (positional_) {
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == key) return &(*object_)[i];
    return nullptr;
  }
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

std::expected<const Json*, std::string> ObjectReader::require(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return std::unexpected(missing_field(key));
  return v;
}

std::expected<std::string, std::string> ObjectReader::text(std::string_view key) const {
  HALVEK_TRY(v, require(key));
  return read_string(*v);
}

std::expected<std::optional<std::string>, std::string> ObjectReader::opt_text(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  HALVEK_TRY(s, read_string(*v));
  return std::optional<std::string>{std::move(s)};
}

std::expected<bool, std::string> ObjectReader::boolean(std::string_view key) const {
  HALVEK_TRY(v, require(key));
  return read_bool(*v);
}

std::expected<std::optional<bool>, std::string> ObjectReader::opt_boolean(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  HALVEK_TRY(b, read_bool(*v));
  return std::optional<bool>{b};
}

std::expected<double, std::string> ObjectReader::number(std::string_view key) const {
  HALVEK_TRY(v, require(key));
  return read_f64(*v);
}

std::expected<std::optional<double>, std::string> ObjectReader::opt_number(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<double>{};
  HALVEK_TRY(d, read_f64(*v));
  return std::optional<double>{d};
}

}  // namespace halvek::json
