/*
 * Tests record.hpp through one record template declared once per Style, with the same five fields,
 * to compare how each style reads objects and arrays and which failure it reports first. The
 * outcome helper parses with parse_record_as, writes the record back, and appends the revealed
 * secret, since no writer emits a secret. Further tests check the Shape derived from the field
 * lists, that write_value and take_record agree, and that text written directly equals the dump of
 * the built value.
 */
#include "platform/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace halvek::json::test_records {

// Inner is read AsWritten, so it may also be given as a one-element array: [3] reads as n = 3.
struct Inner {
  std::uint8_t n = 0;
};
// The same fields in each style: a text, an optional integer, a list of records, a secret and a
// defaulted record last.
template <Style S>
struct Rec {
  std::string name;
  std::optional<std::uint16_t> count;
  std::vector<Inner> items;
  // Read from text into the record but left out by every writer.
  util::SecretString secret;
  // Registered with Absent::Default: left out, it reads as Inner with n = 0, but an explicit null
  // is still refused.
  Inner inner;
};
using KeyedRec = Rec<Style::Keyed>;
using PositionalRec = Rec<Style::Positional>;
using AsWrittenRec = Rec<Style::AsWritten>;

// Has no secret field, so write_value and take_record must produce identical text for it.
struct Out {
  double x = 0;
  std::optional<std::string> s;
  std::vector<std::string> v;
};

HALVEK_JSON_RECORD(Inner, "Inner", AsWritten, field<&Inner::n>("n"));
// #style gives each record its message name, so errors read "struct Keyed", "struct Positional" or
// "struct AsWritten".
#define HALVEK_TEST_RECORD(R, style)                                                                                  \
  HALVEK_JSON_RECORD(R, #style, style, field<&R::name>("name"), field<&R::count>("count"), field<&R::items>("items"), \
                     field<&R::secret>("secret"), field<&R::inner, Absent::Default>("inner"))
HALVEK_TEST_RECORD(KeyedRec, Keyed);
HALVEK_TEST_RECORD(PositionalRec, Positional);
HALVEK_TEST_RECORD(AsWrittenRec, AsWritten);
#undef HALVEK_TEST_RECORD
HALVEK_JSON_RECORD(Out, "Out", Keyed, field<&Out::x>("x"), field<&Out::s>("s"), field<&Out::v>("v"));

// A field of every kind a listing writes.
struct Every {
  std::string text;
  double real = 0;
  std::uint64_t big = 0;
  std::int64_t signed_ = 0;
  std::uint8_t small = 0;
  bool flag = false;
  std::optional<std::string> maybe;
  std::vector<Inner> items;
  util::SecretString secret;
};
// The key with a quote in it checks that key names are escaped by both writers.
HALVEK_JSON_RECORD(Every, "Every", Keyed, field<&Every::text>("text"), field<&Every::real>("real"),
                   field<&Every::big>("big"), field<&Every::signed_>("signed"), field<&Every::small>("small"),
                   field<&Every::flag>("fl\"ag"), field<&Every::maybe>("maybe"), field<&Every::items>("items"),
                   field<&Every::secret>("secret"));

namespace {

// The record as written (the secret is left out) followed by its secret, or the failure.
template <class R>
std::string outcome(std::string_view text) {
  auto r = parse_record_as<R>(text);
  if (!r) return "error: " + r.error();
  // write_record leaves the secret out, so it is appended after a space to show it was read.
  return dump(write_record(*r)) + " " + std::string(r->secret.reveal());
}

TEST(JsonRecord, EachStyleReadsAndFailsInItsOwnOrder) {
  struct Case {
    std::string_view text;
    std::string keyed, positional, as_written;
  };
  // Expected output when every field is given: no "secret" key in the JSON, then " s" for the
  // revealed secret.
  const std::string full = R"({"name":"a","count":7,"items":[{"n":2}],"inner":{"n":1}} s)";
  // Expected output when only the required fields are given: count null, items empty, and inner
  // defaulted to n = 0.
  const std::string bare = R"({"name":"a","count":null,"items":[],"inner":{"n":0}} s)";
  // Unknown keys like "other" are ignored by every style. Keyed and Positional objects fail on the
  // first field in list order, so a missing name beats a bad count. AsWritten reads members as
  // they come, so a bad count is reported first.
  const Case cases[] = {
      {R"({"inner":{"n":1},"secret":"s","items":[{"n":2}],"count":7,"name":"a","other":[1]})", full, full, full},
      // Optional and defaulted fields left out or null.
      {R"({"secret":"s","items":[],"name":"a"})", bare, bare, bare},
      {R"({"name":"a","count":null,"items":[],"secret":"s"})", bare, bare, bare},
      {R"({"name":"a","items":[],"secret":"s","inner":null})", "error: invalid type: null, expected struct Inner",
       "error: invalid type: null, expected struct Inner", "error: invalid type: null, expected struct Inner"},
      // A missing field comes first in field order; as written, the text's failures come first.
      {R"({"count":"x","items":[],"secret":"s"})", "error: missing field `name`", "error: missing field `name`",
       "error: invalid type: string, expected u16"},
      {R"({"name":"a","count":70000,"items":[{"n":1},{"n":256}]})",
       "error: invalid value: integer `70000`, expected u16", "error: invalid value: integer `70000`, expected u16",
       "error: invalid value: integer `70000`, expected u16"},
      {R"({"name":"a","items":[{"n":1},{"n":256}]})", "error: invalid value: integer `256`, expected u8",
       "error: invalid value: integer `256`, expected u8", "error: invalid value: integer `256`, expected u8"},
      {R"({"name":"a","items":{},"secret":"s"})", "error: invalid type: map, expected a sequence",
       "error: invalid type: map, expected a sequence", "error: invalid type: map, expected a sequence"},
      {R"({"name":"a","name":"b"})", "error: duplicate field `name`", "error: duplicate field `name`",
       "error: duplicate field `name`"},
      {R"({"x":1,"x":2,"name":"a","items":[],"secret":"s"})", bare, bare, bare},
      {R"("secret")", "error: invalid type: string, expected struct Keyed",
       "error: invalid type: string, expected struct Positional",
       "error: invalid type: string, expected struct AsWritten"},
      // The array form: every value in field order.
      {R"(["a",7,[{"n":2}],"s",{"n":1}])", "error: invalid type: sequence, expected struct Keyed", full, full},
      {R"(["a",null,[],"s"])", "error: invalid type: sequence, expected struct Keyed",
       "error: invalid length 4, expected struct Positional with 5 elements", bare},
      {R"([5])", "error: invalid type: sequence, expected struct Keyed",
       "error: invalid length 1, expected struct Positional with 5 elements",
       "error: invalid type: integer `5`, expected a string"},
      {R"(["a"])", "error: invalid type: sequence, expected struct Keyed",
       "error: invalid length 1, expected struct Positional with 5 elements",
       "error: invalid length 1, expected struct AsWritten with 5 elements"},
      {R"(["a",null,[],"s",{"n":0},0])", "error: invalid type: sequence, expected struct Keyed",
       "error: invalid length 6, expected fewer elements in array",
       "error: invalid length 6, expected fewer elements in array"},
      {R"(["a",null,[[3]],"s"])", "error: invalid type: sequence, expected struct Keyed",
       "error: invalid length 4, expected struct Positional with 5 elements",
       R"({"name":"a","count":null,"items":[{"n":3}],"inner":{"n":0}} s)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<KeyedRec>(c.text), c.keyed) << c.text;
    EXPECT_EQ(outcome<PositionalRec>(c.text), c.positional) << c.text;
    EXPECT_EQ(outcome<AsWrittenRec>(c.text), c.as_written) << c.text;
  }
}

TEST(JsonRecord, ShapeListsEachFieldOnceWithItsNestedRecord) {
  // Both styles share the same static field list, so the positional flag is the only difference
  // between the two shapes.
  const Shape& keyed = shape_of<KeyedRec>();
  const Shape& positional = shape_of<PositionalRec>();
  EXPECT_FALSE(keyed.positional);
  EXPECT_TRUE(positional.positional);
  ASSERT_EQ(positional.keys.size(), 5u);
  std::vector<std::string_view> names;
  for (const auto& key : positional.keys) names.push_back(key.name);
  // The secret is listed in the shape even though it is never written, so its repeats are still
  // refused.
  EXPECT_EQ(names, (std::vector<std::string_view>{"name", "count", "items", "secret", "inner"}));
  EXPECT_EQ(positional.keys[0].nested, nullptr);
  // A list of records and a plain record point to the same Inner shape and differ only in the list
  // flag.
  EXPECT_EQ(positional.keys[2].nested, &shape_of<Inner>());
  EXPECT_TRUE(positional.keys[2].list);
  EXPECT_EQ(positional.keys[4].nested, &shape_of<Inner>());
  EXPECT_FALSE(positional.keys[4].list);
}

TEST(JsonRecord, WritesEveryFieldInOrderAndNoneTwice) {
  struct Case {
    Out value;
    std::string_view text;
  };
  const Case cases[] = {
      {{1.5, "t", {"a", "b"}}, R"({"x":1.5,"s":"t","v":["a","b"]})"},
      {{std::numeric_limits<double>::quiet_NaN(), std::nullopt, {}}, R"({"x":null,"s":null,"v":[]})"},
      {{-std::numeric_limits<double>::infinity(), "", {""}}, R"({"x":null,"s":"","v":[""]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(write_value(c.value)), c.text);
    // A copy is spent so that c.value stays intact for the next comparison.
    Out spent = c.value;
    EXPECT_EQ(dump(take_record(std::move(spent))), c.text);
  }
}

TEST(JsonRecord, TextWrittenDirectlyIsTheDumpOfTheWrittenValue) {
  const auto u64 = std::numeric_limits<std::uint64_t>::max();
  const auto i64 = std::numeric_limits<std::int64_t>::min();
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  // The cases cover the extreme integers, a byte that is not valid UTF-8, a control character,
  // 2^63 as a double, the smallest subnormal, NaN and negative infinity. Each of these must come
  // out of the direct writer the same as from dump.
  const Every cases[] = {
      {"plain", 1.5, 0, 0, 0, false, std::nullopt, {}, util::SecretString("hidden")},
      {"quote \" tab\t caf\xC3\xA9 bad\xFF", 7.0, u64, i64, 255, true, "x", {{1}, {2}}, util::SecretString("")},
      {"", 1e15, 1, -1, 9, false, "", {{0}}, util::SecretString("s")},
      {"\x01", 9223372036854775808.0, 2, 3, 4, true, std::nullopt, {}, util::SecretString("")},
      {"e", 5e-324, 0, 0, 0, false, std::nullopt, {}, util::SecretString("")},
      {"n", nan, 0, 0, 0, false, std::nullopt, {}, util::SecretString("")},
      {"i", -std::numeric_limits<double>::infinity(), 0, 0, 0, false, std::nullopt, {}, util::SecretString("")},
  };
  for (const auto& c : cases) {
    std::string text = "[";
    TextWriter out(text);
    write_record_text(c, out);
    // The writer appends to text already in the string, which the surrounding brackets confirm.
    out.raw(']');
    EXPECT_EQ(text, "[" + dump(write_record(c)) + "]");
    // Neither writer emits the secret field, so its key never appears in the text.
    EXPECT_EQ(text.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace halvek::json::test_records
