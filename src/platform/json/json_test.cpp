/*
 * Exercises the JSON layer through its public calls. Strict parsing refuses repeated keys at any
 * depth, while lenient parsing keeps the last value. object_members splits an object into keys and
 * raw value text, and parse_record refuses repeats only for keys a Shape lists. Other tests cover
 * the limits on nesting and number range, insertion-ordered objects with key lookup, dump
 * formatting, and the typed readers. Errors are compared as exact strings, and several tests also
 * check that no error message quotes any of the input text.
 */
#include "platform/json/json.hpp"

#include <gtest/gtest.h>

#include <span>
#include <variant>

namespace halvek::json {
namespace {

TEST(JsonParse, RefusesDuplicateKeysAtAnyDepth) {
  // The message names the repeated key, and an inner object is checked as strictly as the top one.
  EXPECT_EQ(parse(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_EQ(parse(R"({"x":{"k":1,"k":1}})").error(), "duplicate field `k`");
  EXPECT_TRUE(parse(R"({"x":{"k":1},"y":{"k":1}})").has_value());  // same key in sibling objects is fine
  EXPECT_TRUE(parse(R"([{"k":1},{"k":2}])").has_value());
}

TEST(JsonObjectMembers, EachKeyWithTheExactTextOfItsValue) {
  // The text has leading bytes and whitespace, spaces around colons, an escaped key, and braces,
  // commas and quotes inside strings. It also repeats "a" at the top and "k" inside a value.
  const std::string text =
      "\xEF\xBB\xBF { \"a\" : {\"k\":1,\"k\":[\"}\\\"]\",{}]} ,\"\\u0062\":-1.5e3,\"a\":\"x,}\", \"c\":null}  ";
  auto members = object_members(text);
  ASSERT_TRUE(members.has_value()) << members.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : *members) got.emplace_back(m.key, std::string(m.text));
  // object_members does no duplicate check: both "a" members come back in order, and the escaped
  // key is decoded to "b". Each value is its exact source slice, nested repeats included.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"a", R"({"k":1,"k":["}\"]",{}]})"}, {"b", "-1.5e3"}, {"a", R"("x,}")"}, {"c", "null"}}));
  EXPECT_TRUE(object_members(" {} ")->empty());

  // Any non-object root is refused with a type error that names what was found.
  EXPECT_EQ(object_members("[1]").error(), "invalid type: sequence, expected a map");
  EXPECT_EQ(object_members("\"secret\"").error(), "invalid type: string, expected a map");
  // Truncated input must give a parse error whose message holds none of the text it failed on.
  auto broken = object_members(R"({"a":"abandon abandon)");
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
  EXPECT_EQ(broken.error().find("abandon"), std::string::npos) << broken.error();
}

TEST(JsonParseLenient, ARepeatedKeyKeepsItsLastValue) {
  // The repeated "a" keeps its first position, ahead of "b", but takes the last value 3. A nested
  // repeat is resolved the same way.
  EXPECT_EQ(dump(*parse_lenient(R"({"a":1,"b":{"k":1,"k":2},"a":3})")), R"({"a":3,"b":{"k":2}})");
  // Lenient parsing still fails on text that is not well formed.
  EXPECT_FALSE(parse_lenient("{").has_value());
}

TEST(JsonParseRecord, RefusesOnlyListedKeysGivenTwice) {
  // {"a": text, "inner": {"k"}, "list": [{"k"}]}
  const Shape inner{{{"k"}}};
  // Each Shape is a list of keys, each with an optional pointer to the shape of what the key
  // holds. Here "inner" and "list" share one shape, and only the listed keys "a" and "k" are
  // checked for repeats.
  const Shape shape{{{"a"}, {"inner", &inner}, {"list", &inner}}};
  struct Case {
    const char* text;
    std::string want;  // "" means accepted
  };
  // The cases show objects being checked inside arrays under a shaped key, inside arrays of
  // arrays, and at the root. An unlisted key like "b" may repeat, and a key without a nested shape
  // ("a") is never looked into.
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
    // An accepted text maps to the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error(), c.want) << c.text;
  }
  // A repeat of an unlisted key still yields the parsed value, here with "a" reading "x".
  EXPECT_EQ(parse_record(R"({"a":"x","b":2,"b":3})", shape)->at("a"), "x");
  auto broken = parse_record(R"({"a":"abandon abandon)", shape);
  ASSERT_FALSE(broken.has_value());
  // parse_record follows the same rule as parse: its error must not echo the input.
  EXPECT_EQ(broken.error().find("abandon"), std::string::npos) << broken.error();
}

TEST(JsonParseRecord, PositionalListsAndTaggedUnions) {
  // root {"one": leaf, "many": [union]}; union tagged by "t": a {"x", "leaf": leaf} or b {"y"}.
  const Shape leaf{{{"k"}}, true};
  // The trailing true marks a shape as positional, so an array stands for its keys in order.
  const Shape variant_a{{{"x"}, {"leaf", &leaf}}, true};
  const Shape variant_b{{{"y"}}, true};
  // A tagged shape has no keys of its own. The value of "t" picks the variant whose keys apply,
  // and "t" itself may not repeat.
  Shape tagged;
  tagged.tag = "t";
  tagged.variants = {{"a", &variant_a}, {"b", &variant_b}};
  // The third member marks "many" as holding a list of unions. Its value is looked into only when
  // it is an array.
  const Shape root{{{"one", &leaf}, {"many", &tagged, true}}, true};
  struct Case {
    const char* text;
    std::string want;  // "" means accepted
  };
  // Positionally, a union is an array whose first element is the tag and the rest are the chosen
  // variant's fields. In ["a",1,{...}], x is 1 and leaf is the object. In ["b",{...}], the object
  // is y's value, which has no nested shape.
  const Case cases[] = {
      {R"([{"k":1,"k":2}])", "duplicate field `k`"},  // the record's values in key order
      {R"([1,[{"t":"a","x":1,"x":2}]])", "duplicate field `x`"},
      {R"({"one":[{"k":1,"k":2}]})", ""},                              // a leaf given positionally holds no keys
      {R"({"many":[{"x":1,"x":2,"t":"a"}]})", "duplicate field `x`"},  // the tag may come last
      {R"({"many":[{"x":1,"x":2,"t":"b"}]})", ""},                     // b does not list x
      {R"({"many":[{"t":"a","t":"a"}]})", "duplicate field `t`"},
      {R"({"many":[{"leaf":{"k":1,"k":2},"t":"a"}]})", "duplicate field `k`"},
      {R"({"many":[{"leaf":{"k":1,"k":2},"t":"b"}]})", ""},
      {R"({"many":[["a",1,{"k":1,"k":2}]]})", "duplicate field `k`"},  // a union positionally: tag first
      {R"({"many":[["b",{"k":1,"k":2}]]})", ""},
      {R"({"many":[{"y":1,"y":2}]})", ""},        // no tag: the reader refuses it anyway
      {R"({"many":{"t":"a","x":1,"x":2}})", ""},  // not a list: likewise
  };
  for (const auto& c : cases) {
    auto r = parse_record(c.text, root);
    EXPECT_EQ(r ? "" : r.error(), c.want) << c.text;
  }
}

TEST(JsonParse, ErrorsDoNotQuoteTheInput) {
  auto r = parse(R"({"secret":"abandon abandon)");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().find("abandon"), std::string::npos) << r.error();
}

// Wraps `inner` in `depth` opening and closing characters; for example, nested(2, '[', ']') gives
// "[[]]".
std::string nested(int depth, char open, char close, std::string_view inner = "") {
  return std::string(depth, open) + std::string(inner) + std::string(depth, close);
}

// Every failure is an ordinary error, never an exception: numbers past a double included.
TEST(JsonParse, HostileTextsGiveTheReadersError) {
  // 400 digits is far beyond the largest double, which has 309 integer digits, so it fails as out
  // of range rather than losing precision.
  const std::string big_integer(400, '7');
  // 100000 nested objects, each entered through key "a", deep enough to exhaust a recursive
  // reader's stack if depth were not limited.
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s + "1" + std::string(100000, '}');
  }();
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string range = "parse error: number out of range";
  // The limit is 512 levels, so 513 is the first depth refused.
  const std::string deep = "parse error: nesting deeper than 512 levels";
  const Case cases[] = {
      {"1e400", range},
      {"-1e400", range},
      {big_integer, range},
      {"-" + big_integer, range},
      {R"({"cmd":"wallet_box_list","args":{"x":1e400}})", range},
      {"[1," + big_integer + "]", range},
      {nested(513, '[', ']'), deep},
      {nested(100000, '[', ']'), deep},
      {std::string(100000, '['), deep},  // unclosed, refused before the end is reached
      {deep_objects, deep},
      {R"({"args":)" + nested(600, '[', ']') + "}", deep},
  };
  // The keys have no nested shapes, so parse_record must give the same error texts as parse does
  // on its own.
  const Shape shape{{{"args", nullptr}, {"x", nullptr}}};
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // Only the first 60 characters go into a failure message, to keep the huge inputs out of the
    // log.
    ASSERT_FALSE(r.has_value()) << c.text.substr(0, 60);
    EXPECT_EQ(r.error(), c.want) << c.text.substr(0, 60);
    auto record = parse_record(c.text, shape);
    ASSERT_FALSE(record.has_value()) << c.text.substr(0, 60);
    EXPECT_EQ(record.error(), c.want) << c.text.substr(0, 60);
  }
}

TEST(JsonParse, DepthUpToTheLimitAndSmallNumbersStillParse) {
  // Exactly 512 levels still parse and dump back unchanged.
  auto arrays = parse(nested(512, '[', ']'));
  ASSERT_TRUE(arrays.has_value()) << arrays.error();
  EXPECT_EQ(dump(*arrays), nested(512, '[', ']'));
  std::string objects;
  for (int i = 0; i < 511; ++i) objects += "{\"k\":";
  // 511 objects plus the innermost [] make 512 levels.
  objects += "[]" + std::string(511, '}');
  ASSERT_TRUE(parse(objects).has_value());
  // 1e308 is still within double range. 1e-400 underflows to zero instead of failing, and -0 reads
  // as the integer 0.
  EXPECT_EQ(parse("1e308").value().get<double>(), 1e308);
  EXPECT_EQ(parse("1e-400").value().get<double>(), 0.0);
  EXPECT_EQ(parse("-0").value().get<std::int64_t>(), 0);
}

TEST(JsonDump, KeepsMemberOrderAndShortestFloats) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = 0.1;
  j["m"] = 1e21;
  // Members keep insertion order (z, a, m), not key order. 0.1 dumps as its shortest form, and
  // 1e21 as "1e+21".
  EXPECT_EQ(dump(j), R"({"z":1,"a":0.1,"m":1e+21})");
  EXPECT_EQ(dump(Json(2.5)), "2.5");
  EXPECT_EQ(dump(Json("Ungültig")), "\"Ungültig\"");
}

// Keys in a scrambled order, below, at and past the size where objects get their key index.
std::string scrambled_object(int n) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    // 7919 is prime, so for every n tested (none a multiple of it) i maps one-to-one onto 0..n-1.
    // For n = 5, i = 0..4 gives keys k3, k2, k1, k0, k4. With n = 0 the loop never runs, so there
    // is no division by zero.
    text += "\"k" + std::to_string((i * 7919 + 13) % n) + "\":" + std::to_string(i);
  }
  return text + "}";
}

TEST(JsonObject, KeepsInsertionOrderAndFindsEveryKeyAtAnySize) {
  // 31, 32 and 33 straddle the size where an object starts using its key index; 5000 is far past
  // it.
  for (const int n : {0, 1, 31, 32, 33, 100, 5000}) {
    SCOPED_TRACE(n);
    const std::string text = scrambled_object(n);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Dumping reproduces the text byte for byte, which proves the scrambled insertion order is
    // kept.
    EXPECT_EQ(dump(*parsed), text);
    for (int i = 0; i < n; ++i) {
      const std::string key = "k" + std::to_string((i * 7919 + 13) % n);
      ASSERT_TRUE(parsed->contains(key)) << key;
      EXPECT_EQ((*parsed)[key], i);
      // A lookup by string_view must find the same member as a lookup by string.
      EXPECT_EQ(parsed->find(std::string_view(key)).key(), key);
    }
    // Keys run from k0 to k<n-1>, so k<n> is never present.
    EXPECT_FALSE(parsed->contains("k" + std::to_string(n)));
    if (n > 1) {
      std::string repeated = text;
      // The member is inserted just before the closing brace. k0 already exists whenever n ≥ 1, so
      // the text now repeats a key.
      repeated.insert(repeated.size() - 1, ",\"k0\":1");
      EXPECT_EQ(parse(repeated).error(), "duplicate field `k0`");
    }
  }
}

TEST(JsonObject, ErasingAndCopyingKeepOrderAndLookups) {
  Json object = Json::object();
  // 40 keys is past the index threshold, so erasing and clearing must keep the index in step with
  // the member list.
  for (int i = 0; i < 40; ++i) object["m" + std::to_string(i)] = i;  // past the size of the index
  // The copy is taken before any change and must stay untouched by what follows.
  const Json copy = object;
  // Erasing by key returns how many members went: 1 the first time, 0 once the key is gone.
  EXPECT_EQ(object.erase("m3"), 1u);
  EXPECT_EQ(object.erase("m3"), 0u);
  object.erase(object.find("m20"));
  // A re-added key goes to the end, while assigning to an existing key (m0) keeps its place.
  object["m3"] = "back";
  object["m0"] = "same place";

  std::string expected = "{\"m0\":\"same place\"";
  for (int i = 1; i < 40; ++i)
    if (i != 3 && i != 20) expected += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  expected += ",\"m3\":\"back\"}";
  EXPECT_EQ(dump(object), expected);
  for (int i = 0; i < 40; ++i) {
    const std::string key = "m" + std::to_string(i);
    EXPECT_EQ(object.contains(key), i != 20) << key;
    if (i != 0 && i != 3 && i != 20) {
      EXPECT_EQ(object[key], i) << key;
    }
  }
  EXPECT_EQ(object["m3"], "back");
  EXPECT_EQ(copy.size(), 40u);
  EXPECT_EQ(copy["m20"], 20);
  EXPECT_NE(copy, object);

  // After clear, no old key may still be found through the index, and a new key is the only
  // member.
  object.clear();
  EXPECT_FALSE(object.contains("m1"));
  object["m1"] = 1;
  EXPECT_EQ(dump(object), R"({"m1":1})");
}

TEST(JsonReadInteger, ChecksTypeAndRange) {
  struct Case {
    const char* text;
    std::string want;  // "" means accepted
  };
  // Only an integer in range passes. 1.0 is refused as a float even though its value is whole, and
  // strings, null, booleans and arrays each get their own type text.
  const Case u8_cases[] = {
      {"0", ""},
      {"255", ""},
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
  EXPECT_EQ(read_integer<std::uint32_t>(*parse("4294967296")).error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_integer<std::uint16_t>(*parse("65536")).error(), "invalid value: integer `65536`, expected u16");
  // The largest u64 reads exactly. One more no longer parses as an integer.
  EXPECT_EQ(read_integer<std::uint64_t>(*parse("18446744073709551615")).value(), 18446744073709551615ull);
  // One past u64 parses as a float and is refused, not wrapped.
  EXPECT_FALSE(read_integer<std::uint64_t>(*parse("18446744073709551616")).has_value());
  EXPECT_EQ(read_integer<std::int64_t>(*parse("-5")).value(), -5);
}

TEST(JsonReadVariant, NameOrOneKeyMapAndTheTextsOfEachRefusal) {
  constexpr std::string_view two[] = {"solana_ed25519", "evm_secp256k1"};
  constexpr std::string_view three[] = {"cpmm", "clmm", "dlmm"};
  // read_variant returns the position of the matching name. It takes either the name as a string
  // or a map of exactly one key whose value is null.
  const struct {
    std::span<const std::string_view> names;
    const char* text;
    std::variant<std::size_t, const char*> want;
  } cases[] = {
      {two, R"("evm_secp256k1")", std::size_t{1}},
      {two, R"({"solana_ed25519":null})", std::size_t{0}},
      {three, R"("dlmm")", std::size_t{2}},
      {two, R"("Solana_ed25519")", "unknown variant `Solana_ed25519`, expected `solana_ed25519` or `evm_secp256k1`"},
      {three, R"("amm")", "unknown variant `amm`, expected one of `cpmm`, `clmm`, `dlmm`"},
      {three, R"({"amm":null})", "unknown variant `amm`, expected one of `cpmm`, `clmm`, `dlmm`"},
      {three, R"({"cpmm":null,"clmm":null})", "invalid value: map, expected map with a single key"},
      {three, R"({})", "invalid value: map, expected map with a single key"},
      {three, R"({"cpmm":1})", "invalid type: integer `1`, expected unit"},
      {three, R"(["cpmm"])", "invalid type: sequence, expected string or map"},
      {three, R"(null)", "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) {
    const auto r = read_variant(*parse(c.text), c.names);
    if (const auto* index = std::get_if<std::size_t>(&c.want)) {
      EXPECT_EQ(r, *index) << c.text;
    } else {
      EXPECT_EQ(r ? std::string("accepted") : r.error(), std::get<const char*>(c.want)) << c.text;
    }
  }
}

TEST(JsonObjectReader, MissingNullAndWrongType) {
  auto j = *parse(R"({"name":"x","n":null,"k":3})");
  // of needs an object, and "Rec" is the name its errors give as "struct Rec".
  auto r = ObjectReader::of(j, "Rec").value();
  EXPECT_EQ(r.text("name").value(), "x");
  EXPECT_EQ(r.text("absent").error(), "missing field `absent`");
  // opt_text gives none both for null and for an absent key. text fails on absent, and on a
  // non-string value.
  EXPECT_FALSE(r.opt_text("n").value().has_value());
  EXPECT_FALSE(r.opt_text("absent").value().has_value());
  EXPECT_EQ(r.opt_integer<std::uint8_t>("k").value(), 3);
  EXPECT_EQ(r.text("k").error(), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(ObjectReader::of(Json("s"), "Rec").error(), "invalid type: string, expected struct Rec");
}

TEST(JsonObjectReader, RecordByKeyOrByPosition) {
  static constexpr std::string_view keys[] = {"name", "n", "note"};
  // Both forms must read alike. In object form, keys may come in any order and extra keys are
  // ignored; in array form, values follow the order of `keys`.
  for (const char* text : {R"({"note":null,"n":7,"name":"x","extra":1})", R"(["x",7,null])"}) {
    const Json value = *parse(text);
    auto r = ObjectReader::of_record(value, "Rec", keys);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(r->text("name").value(), "x") << text;
    EXPECT_EQ(r->integer<std::uint8_t>("n").value(), 7) << text;
    EXPECT_FALSE(r->opt_text("note").value().has_value()) << text;
  }
  const Json swapped = *parse(R"([7,"x",null])");
  // Building from an array binds positions to keys without checking types. The mismatch shows only
  // when "name" is read and finds 7.
  auto positional = ObjectReader::of_record(swapped, "Rec", keys);
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->text("name").error(), "invalid type: integer `7`, expected a string");
  // A key the record does not list has no place in the array.
  EXPECT_EQ(positional->text("extra").error(), "missing field `extra`");

  const std::pair<const char*, const char*> refused[] = {
      {R"(["x",7])", "invalid length 2, expected struct Rec with 3 elements"},
      {"[]", "invalid length 0, expected struct Rec with 3 elements"},
      {R"(["x",7,null,1])", "invalid length 4, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Rec"},
      {"null", "invalid type: null, expected struct Rec"},
  };
  for (const auto& [text, error] : refused)
    EXPECT_EQ(ObjectReader::of_record(*parse(text), "Rec", keys).error(), error);
}

}  // namespace
}  // namespace halvek::json
