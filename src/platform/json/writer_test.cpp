/*
 * Checks that dump, append and write give the library's own compact bytes for hard values, that
 * write splits large output into blocks of about the requested size, and that written text comes
 * out unchanged at any depth and block size. Blocks records each piece the sink receives, so tests
 * can check both the joined text and each block's length.
 */
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace halvek::json {
namespace {

// The library's own compact text, the bytes every writer here must match.
std::string library_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

class Blocks final : public TextSink {
 public:
  void write(std::string_view text) override { blocks.emplace_back(text); }
  std::vector<std::string> blocks;
};

// The keys cover a quote, control characters, an embedded NUL, valid and invalid UTF-8 and the
// empty key. The values cover integer extremes, signed zero, non-finite floats, escapes, broken
// UTF-8 and a non-written binary value.
std::vector<Json> tricky_values() {
  Json keys = Json::object();
  keys["plain"] = 1;
  keys["quo\"te"] = 2;
  keys["tab\tnew\nline"] = 3;
  keys[std::string("nul\0l", 5)] = 4;
  keys["\xC3\xA9t\xC3\xA9"] = 5;
  keys["bad\xFF"] = 6;
  keys[""] = 7;
  return {
      Json(nullptr),
      Json(true),
      Json(false),
      Json(0),
      Json(std::numeric_limits<std::int64_t>::min()),
      Json(std::numeric_limits<std::int64_t>::max()),
      Json(std::numeric_limits<std::uint64_t>::max()),
      Json(-1),
      Json(0.0),
      Json(-0.0),
      Json(1.0),
      Json(0.1),
      Json(1.5e300),
      Json(5e-324),
      Json(123456789.125),
      Json(std::nan("")),
      Json(std::numeric_limits<double>::infinity()),
      Json(""),
      Json("plain text 0123 ~!@#$%^&*()"),
      Json("quote \" and backslash \\ and slash /"),
      Json("\b\f\n\r\t\x01\x1F\x7F"),
      Json(std::string("nul\0inside", 10)),
      Json("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80"),
      Json("truncated \xE2\x82 and lone \x80 and overlong \xC0\xAF"),
      Json::array(),
      Json::object(),
      Json::array({1, "two", 3.5, nullptr, Json::array({Json::object()}), Json::array()}),
      keys,
      Json::binary({1, 2, 3}, 7),
      Json::parse(R"({"ok":[{"owner":"A","balance":1.5e-6,"raw_balance":18446744073709551615,"n":[]}]})"),
  };
}

TEST(JsonWriter, TextIsTheLibrarysBytesForEveryKindOfValue) {
  for (const auto& v : tricky_values()) {
    const std::string expected = library_text(v);
    EXPECT_EQ(dump(v), expected);
    std::string appended = "prefix:";
    append(v, appended);
    EXPECT_EQ(appended, "prefix:" + expected);
    Blocks sink;
    // A block of 4 bytes is smaller than most values, so nearly every value triggers a spill and
    // the joins between blocks get tested.
    write(v, sink, 4);
    std::string joined;
    for (const auto& b : sink.blocks) joined += b;
    EXPECT_EQ(joined, expected);
  }
}

TEST(JsonWriter, LargeListGoesOutInBlocksOfAboutTheGivenSize) {
  Json list = Json::array();
  for (int i = 0; i < 3000; ++i)
    list.push_back(Json{{"address", "Ata" + std::to_string(i)},
                        {"symbol", i % 3 ? "TK" : "\xF0\x9F\x9A\x80"},
                        {"balance", i / 7.0},
                        {"frozen", i % 2 == 0}});
  Blocks sink;
  write(list, sink, 4096);
  ASSERT_GT(sink.blocks.size(), 10u);
  std::string joined;
  for (std::size_t i = 0; i < sink.blocks.size(); ++i) {
    if (i + 1 < sink.blocks.size()) {
      EXPECT_GE(sink.blocks[i].size(), 4096u);
      // Every block but the last has at least 4096 bytes. The 200-byte margin bounds how far a
      // spill can overshoot, which is one value's text, since spill sends the whole buffer.
      EXPECT_LT(sink.blocks[i].size(), 4096u + 200u);
    }
    EXPECT_FALSE(sink.blocks[i].empty());
    joined += sink.blocks[i];
  }
  EXPECT_EQ(joined, library_text(list));

  Blocks none;
  // An empty array with the default block never spills, so finish sends it as the single block
  // "[]".
  write(Json::array(), none);
  ASSERT_EQ(none.blocks.size(), 1u);
  EXPECT_EQ(none.blocks[0], "[]");
}

TEST(JsonWriter, TextAlreadyWrittenGoesOutAsItIsWhereverItStands) {
  const std::string list = library_text(Json::array({Json{{"a", "x\ty"}, {"b", 1.5}}, nullptr}));
  const Json whole = written(list);
  const Json nested = Json::array({1, written(list), Json{{"k", written("true")}}});
  const std::string nested_text = "[1," + list + R"(,{"k":true}])";
  EXPECT_TRUE(is_written(whole));
  EXPECT_FALSE(is_written(Json::binary({1, 2, 3}, 7)));
  EXPECT_FALSE(is_written(Json(list)));
  EXPECT_EQ(written_text(whole), list);
  for (const auto& [value, text] : {std::pair{whole, list}, std::pair{nested, nested_text}}) {
    EXPECT_EQ(dump(value), text);
    std::string appended = "p:";
    append(value, appended);
    EXPECT_EQ(appended, "p:" + text);
    // Block 1 spills a lone comma before the written text is cut into one-byte views. Blocks 4 and
    // 7 split it at several offsets. 65536 keeps everything in the buffer until finish.
    for (const std::size_t block : {std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{1} << 16}) {
      Blocks sink;
      write(value, sink, block);
      std::string joined;
      for (std::size_t i = 0; i < sink.blocks.size(); ++i) {
        joined += sink.blocks[i];
        if (i + 1 < sink.blocks.size()) EXPECT_GE(sink.blocks[i].size(), block);
      }
      EXPECT_EQ(joined, text) << "block " << block;
    }
  }
}

}  // namespace
}  // namespace halvek::json
