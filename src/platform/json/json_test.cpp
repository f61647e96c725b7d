#include "platform/json/json.hpp"

#include <gtest/gtest.h>

namespace halvek::json {
namespace {

TEST(JsonParse, RefusesDuplicateKeysAtAnyDepth) {
  EXPECT_EQ(parse(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_EQ(parse(R"({"x":{"k":1,"k":1}})").error(), "duplicate field `k`");
  EXPECT_TRUE(parse(R"({"x":{"k":1},"y":{"k":1}})").has_value());  // same key in sibling objects is fine
  EXPECT_TRUE(parse(R"([{"k":1},{"k":2}])").has_value());
}

TEST(JsonParseRecord, RefusesOnlyListedKeysGivenTwice) {
  // {"a": text, "inner": {"k"}, "list": [{"k"}]}
  const Shape inner{{{"k"}}};
  const Shape shape{{{"a"}, {"inner", &inner}, {"list", &inner}}};
  struct Case {
    const char* text;
    std::string want;  // "" means accepted
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", ""},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"b":1,"b":2,"a":3})", ""},  // skipped by the reader anyway
      {R"({"b":{"a":1,"a":2}})", ""},  // "a" is listed only at the top
      {R"({"inner":{"k":1,"k":2}})", "duplicate field `k`"},
      {R"({"inner":{"a":1,"a":2,"k":1}})", ""},
      {R"({"list":[{"k":1},{"k":2,"k":3}]})", "duplicate field `k`"},
      {R"({"list":[{"k":1},{"k":2}],"inner":{"k":3}})", ""},
      {R"({"list":[[{"k":1,"k":2}]]})", "duplicate field `k`"},
      {R"({"x":[{"k":1,"k":2}],"a":{"k":1,"k":2}})", ""},  // "a" holds no record
      {R"([{"a":1,"a":2}])", "duplicate field `a`"},
  };
  for (const auto& c : cases) {
    auto r = parse_record(c.text, shape);
    EXPECT_EQ(r ? "" : r.error(), c.want) << c.text;
  }
  EXPECT_EQ(parse_record(R"({"a":"x","b":2,"b":3})", shape)->at("a"), "x");
  auto broken = parse_record(R"({"a":"abandon abandon)", shape);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().find("abandon"), std::string::npos) << broken.error();
}

TEST(JsonParse, ErrorsDoNotQuoteTheInput) {
  auto r = parse(R"({"secret":"abandon abandon)");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().find("abandon"), std::string::npos) << r.error();
}

TEST(JsonDump, KeepsMemberOrderAndShortestFloats) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = 0.1;
  j["m"] = 1e21;
  EXPECT_EQ(dump(j), R"({"z":1,"a":0.1,"m":1e+21})");
  EXPECT_EQ(dump(Json(2.5)), "2.5");
  EXPECT_EQ(dump(Json("Ungültig")), "\"Ungültig\"");
}

TEST(JsonReadInteger, ChecksTypeAndRange) {
  struct Case {
    const char* text;
    std::string want;  // "" means accepted
  };
  const Case u8_cases[] = {
      {"0", ""}, {"255", ""},
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"1.0", "invalid type: floating point `1.0`, expected u8"},
      {"\"7\"", "invalid type: string, expected u8"},
      {"null", "invalid type: null, expected u8"},
      {"true", "invalid type: boolean `true`, expected u8"},
      {"[]", "invalid type: sequence, expected u8"},
  };
  for (const auto& c : u8_cases) {
    auto r = read_integer<std::uint8_t>(*parse(c.text));
    EXPECT_EQ(r ? "" : r.error(), c.want) << c.text;
  }
  EXPECT_EQ(read_integer<std::uint32_t>(*parse("4294967295")).value(), 4294967295u);
  EXPECT_EQ(read_integer<std::uint32_t>(*parse("4294967296")).error(), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_integer<std::uint16_t>(*parse("65536")).error(), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(read_integer<std::uint64_t>(*parse("18446744073709551615")).value(), 18446744073709551615ull);
  // One past u64 parses as a float and is refused, not wrapped.
  EXPECT_FALSE(read_integer<std::uint64_t>(*parse("18446744073709551616")).has_value());
  EXPECT_EQ(read_integer<std::int64_t>(*parse("-5")).value(), -5);
}

TEST(JsonObjectReader, MissingNullAndWrongType) {
  auto j = *parse(R"({"name":"x","n":null,"k":3})");
  auto r = ObjectReader::of(j, "Rec").value();
  EXPECT_EQ(r.text("name").value(), "x");
  EXPECT_EQ(r.text("absent").error(), "missing field `absent`");
  EXPECT_FALSE(r.opt_text("n").value().has_value());
  EXPECT_FALSE(r.opt_text("absent").value().has_value());
  EXPECT_EQ(r.opt_integer<std::uint8_t>("k").value(), 3);
  EXPECT_EQ(r.text("k").error(), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(ObjectReader::of(Json("s"), "Rec").error(), "invalid type: string, expected struct Rec");
}

}  // namespace
}  // namespace halvek::json
