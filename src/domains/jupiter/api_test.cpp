/*
 * Tests the quote command and get_sol_to_usdc_quote against a local FakeHttps server that answers
 * with scripted replies. The cases cover reading outAmount, status and body errors, the exact
 * request sent, argument checks that stop before any request, dropped connections, the 5-second
 * limit, TLS verification, and the float literal grammar. Every endpoint is pointed at a fake,
 * trusts that fake's CA file and keeps the default timeout. The quote helper runs the command the
 * way the command table would, with only an amountLamports argument.
 */
#include "domains/jupiter/api.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "support/fake_https.hpp"
#include "support/recording_app.hpp"

namespace halvek::jupiter {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttps;
using testing::ScriptedReply;
using Mode = ScriptedReply::Mode;

// This is the query quote_url builds, split around the decimal amount so each test can insert its
// own amount.
constexpr const char* kQueryStart =
    "inputMint=So11111111111111111111111111111111111111112&outputMint=EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"
    "&amount=";
constexpr const char* kQueryEnd = "&slippageBps=50&restrictIntermediateTokens=true";

// Uses the fake's URL for the quote path and trusts the fake's own CA; the client's timeout stays
// at the build's 5 seconds.
QuoteEndpoint endpoint_of(const FakeHttps& fake) {
  QuoteEndpoint e;
  e.url = fake.url("/swap/v1/quote");
  e.client.ca_file = fake.ca_file();
  return e;
}

// The arguments hold only amountLamports, so the JSON type of amount decides which argument error,
// if any, the reader gives.
Answer quote(Json amount, const QuoteEndpoint& endpoint) {
  const std::optional<Json> held = Json{{"amountLamports", std::move(amount)}};
  CommandContext ctx{"get_sol_to_usdc_quote_cmd", Args("get_sol_to_usdc_quote_cmd", held),
                     std::make_shared<testing::RecordingApp>()};
  return get_sol_to_usdc_quote_with(ctx, endpoint);
}

// Success is shown as the dumped JSON and failure as "err: " plus its text, so one string
// comparison covers both outcomes.
std::string answer_text(const Answer& a) { return a ? json::dump(*a) : "err: " + a.error(); }

// Places json_value as the outAmount value inside a 200 reply whose other keys the reader skips.
ScriptedReply out_amount(const std::string& json_value) {
  return ScriptedReply::json(200, R"({"inputMint":"So1","outAmount":)" + json_value + R"(,"routePlan":[]})");
}

TEST(SolToUsdcQuote, Table) {
  FakeHttps fake;
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string want;
  };
  const std::string parse_failed = "err: quote json parse failed: error decoding response body";
  // Every case asks for 1,000,000,000 lamports, so the answer depends only on the reply. The
  // answer is outAmount divided by 1,000,000; for example, "1234567" gives 1.234567 and "-1.5E+3"
  // gives -0.0015. Infinite or NaN results become JSON null, and "1e-400" underflows to 0.0. A
  // bare JSON number, a duplicated outAmount or a body that is not JSON all give the client's
  // decoding text.
  const Case cases[] = {
      {"150000000", out_amount(R"("150000000")"), "150.0"},
      {"1234567", out_amount(R"("1234567")"), "1.234567"},
      {"1e6", out_amount(R"("1e6")"), "1.0"},
      {"+2e6", out_amount(R"("+2e6")"), "2.0"},
      {"fraction", out_amount(R"("-1.5E+3")"), "-0.0015"},
      {"inf", out_amount(R"("inf")"), "null"},
      {"Infinity", out_amount(R"("-Infinity")"), "null"},
      {"NaN", out_amount(R"("NaN")"), "null"},
      {"1e400", out_amount(R"("1e400")"), "null"},
      {"1e-400", out_amount(R"("1e-400")"), "0.0"},
      {"empty", out_amount(R"("")"), "err: invalid outAmount: cannot parse float from empty string"},
      {"letters", out_amount(R"("abc")"), "err: invalid outAmount: invalid float literal"},
      {"decimal comma", out_amount(R"("1,5")"), "err: invalid outAmount: invalid float literal"},
      {"blank around", out_amount(R"(" 1")"), "err: invalid outAmount: invalid float literal"},
      {"a JSON number", out_amount("150000000"), parse_failed},
      {"key twice", ScriptedReply::json(200, R"({"outAmount":"1","outAmount":"2"})"), parse_failed},
      {"other key twice", ScriptedReply::json(200, R"({"x":1,"x":2,"outAmount":"1000000"})"), "1.0"},
      {"not JSON", ScriptedReply::json(200, "<html>"), parse_failed},
      {"missing", ScriptedReply::json(200, "{}"), "err: quote response missing outAmount"},
      {"null", out_amount("null"), "err: quote response missing outAmount"},
      {"429",
       [] {
         auto r = ScriptedReply::text(429, "slow down");
         // The expected text carries the standard phrase for 429, so the error names the status
         // code's own text and not the reason line on the wire.
         r.reason = "Slow Down Please";  // our own phrase, not the peer's
         return r;
       }(),
       "err: quote api returned bad status: 429 Too Many Requests body=slow down"},
      {"5 MB body", ScriptedReply::text(502, std::string(5 << 20, 'z')),
       "err: quote api returned bad status: 502 Bad Gateway body=" + std::string(500, 'z') + "\u2026"},
      {"unknown status", ScriptedReply::text(599, "odd"),
       "err: quote api returned bad status: 599 <unknown status code> body=odd"},
      {"503 unreadable", ScriptedReply::with_mode(Mode::CloseMidBody, 503, "maintenance"),
       "err: quote api returned bad status: 503 Service Unavailable body="},
  };
  for (const auto& c : cases) {
    // Each case scripts the route anew before its call on the shared fake.
    fake.on("GET", "/swap/v1/quote", c.reply);
    EXPECT_EQ(answer_text(quote(1'000'000'000, endpoint_of(fake))), c.want) << c.what;
  }
}

TEST(SolToUsdcQuote, SendsTheExactRequest) {
  FakeHttps fake;
  fake.on("GET", "/swap/v1/quote", out_amount(R"("1")"));
  // The largest u64 shows the amount is written out in full decimal, without sign or exponent.
  for (const std::uint64_t amount : {std::uint64_t{1'000'000'000}, std::uint64_t{18446744073709551615ull}}) {
    ASSERT_TRUE(quote(amount, endpoint_of(fake)).has_value());
    const auto req = fake.requests().back();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, std::string("/swap/v1/quote?") + kQueryStart + std::to_string(amount) + kQueryEnd);
    EXPECT_EQ(req.header_values("User-Agent"), std::vector<std::string>{"halvek/" HALVEK_VERSION});
    EXPECT_EQ(req.body, "");
  }
  // A default-constructed endpoint holds the build's quote URL and the 5-second limit.
  const QuoteEndpoint defaults;
  EXPECT_EQ(defaults.url, "https://lite-api.jup.ag/swap/v1/quote");
  EXPECT_EQ(defaults.client.timeout, 5s);
}

TEST(SolToUsdcQuote, RefusedBeforeAnythingIsSent) {
  FakeHttps fake;
  // Zero is refused by get_sol_to_usdc_quote itself, while -1 and 1.5 are refused by the argument
  // reader. None of the three reaches the fake.
  EXPECT_EQ(answer_text(quote(0, endpoint_of(fake))), "err: amount_lamports must be > 0");
  EXPECT_EQ(answer_text(quote(-1, endpoint_of(fake))),
            "err: invalid args `amountLamports` for command `get_sol_to_usdc_quote_cmd`: invalid value: integer "
            "`-1`, expected u64");
  EXPECT_EQ(answer_text(quote(1.5, endpoint_of(fake))),
            "err: invalid args `amountLamports` for command `get_sol_to_usdc_quote_cmd`: invalid type: floating "
            "point `1.5`, expected u64");
  EXPECT_EQ(fake.request_count(), 0u);

  QuoteEndpoint unreadable_ca = endpoint_of(fake);
  // A CA file that cannot be read fails while the client is built, so nothing is sent.
  unreadable_ca.client.ca_file = "/nonexistent/ca.pem";
  EXPECT_EQ(answer_text(quote(1, unreadable_ca)), "err: failed to build http client: the CA file cannot be read");
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(SolToUsdcQuote, NoAnswer) {
  FakeHttps fake;
  // A close with no head is a failure before the head and gets the request-failed prefix. A 200
  // head followed by a cut body is a failure after the head and gets the parse-failed prefix.
  fake.on("GET", "/swap/v1/quote", ScriptedReply::with_mode(Mode::CloseWithoutReply));
  const auto closed = answer_text(quote(1, endpoint_of(fake)));
  EXPECT_TRUE(closed.starts_with("err: quote http request failed: error sending request: ")) << closed;
  fake.on("GET", "/swap/v1/quote", ScriptedReply::with_mode(Mode::CloseMidBody, 200, R"({"outAmount":"1"})"));
  const auto cut = answer_text(quote(1, endpoint_of(fake)));
  EXPECT_TRUE(cut.starts_with("err: quote json parse failed: error reading response body: ")) << cut;
}

// The two slow cases: the real 5-second limit, before the head and while reading the body.
TEST(SolToUsdcQuote, HangBeforeTheHeadEndsAfterFiveSeconds) {
  FakeHttps fake;
  fake.on("GET", "/swap/v1/quote", ScriptedReply::with_mode(Mode::HangBeforeHead));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(answer_text(quote(1, endpoint_of(fake))), "err: quote http request failed: request timed out");
  // At least 4.9 seconds must pass, so the error comes from the limit running out and not from an
  // early failure. Exactly one request reached the fake.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST(SolToUsdcQuote, HangMidBodyEndsAfterFiveSeconds) {
  FakeHttps fake;
  fake.on("GET", "/swap/v1/quote", ScriptedReply::with_mode(Mode::HangMidBody, 200, R"({"outAmount":"1000000"})"));
  const auto start = std::chrono::steady_clock::now();
  // A stall after a 2xx head counts as a body failure, so the timeout text carries the
  // parse-failed prefix.
  EXPECT_EQ(answer_text(quote(1, endpoint_of(fake))), "err: quote json parse failed: request timed out");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
}

TEST(SolToUsdcQuote, TlsGoodWrongNameUnknownAuthority) {
  FakeHttps good;
  // The misnamed server's certificate names only swap.invalid, so the host check fails. The
  // stranger is reached with the good server's CA, so its chain cannot be built.
  FakeHttps misnamed(FakeHttps::Options{.leaf_names = {"DNS:swap.invalid"}});
  FakeHttps stranger;
  for (FakeHttps* f : {&good, &misnamed, &stranger}) f->on("GET", "/swap/v1/quote", out_amount(R"("2500000")"));

  EXPECT_EQ(answer_text(quote(1, endpoint_of(good))), "2.5");

  const std::string refused = "err: quote http request failed: TLS certificate verification failed: ";
  const auto wrong_name = answer_text(quote(1, endpoint_of(misnamed)));
  EXPECT_EQ(wrong_name, refused + "the certificate does not name the host");

  QuoteEndpoint other_ca = endpoint_of(stranger);
  other_ca.client.ca_file = good.ca_file();
  const auto unknown = answer_text(quote(1, other_ca));
  EXPECT_EQ(unknown, refused + "unable to get local issuer certificate");

  // Both refusals happen during the TLS handshake, so neither fake records a request.
  EXPECT_EQ(misnamed.request_count(), 0u);
  EXPECT_EQ(stranger.request_count(), 0u);
}

TEST(FloatLiteral, Grammar) {
  struct Case {
    const char* text;
    double want;  // NaN: the text is not-a-number
    const char* error = nullptr;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The accepted grammar is an optional sign, digits with an optional point, and an optional
  // exponent that must have digits. Inf, infinity and nan are also accepted in any letter case.
  // Overflow gives infinity and underflow gives zero. White space, hex, separators, commas, a
  // second point and non-ASCII digits are all rejected.
  const Case cases[] = {
      {"0", 0},
      {"-0", -0.0},
      {"1.", 1},
      {".5", 0.5},
      {"+.5e1", 5},
      {"1E5", 1e5},
      {"1e+5", 1e5},
      {"25e-1", 2.5},
      {"007", 7},
      {"0.1", 0.1},
      {"inf", inf},
      {"+INF", inf},
      {"-infinity", -inf},
      {"iNfInItY", inf},
      {"nan", nan},
      {"-NaN", nan},
      {"1e99999999999999999999", inf},
      {"-1e400", -inf},
      {"0e400", 0},
      {"1e-99999999999999999999", 0},
      {"000.000001e-400", 0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.7976931348623159e308", inf},
      {"", 0, "cannot parse float from empty string"},
      {"+", 0, "invalid float literal"},
      {"-", 0, "invalid float literal"},
      {".", 0, "invalid float literal"},
      {"e5", 0, "invalid float literal"},
      {"1e", 0, "invalid float literal"},
      {"1e+", 0, "invalid float literal"},
      {"1.2.3", 0, "invalid float literal"},
      {"0x10", 0, "invalid float literal"},
      {"1_000", 0, "invalid float literal"},
      {"infinit", 0, "invalid float literal"},
      {"nan(1)", 0, "invalid float literal"},
      {"--1", 0, "invalid float literal"},
      {"1 ", 0, "invalid float literal"},
      {"1,5", 0, "invalid float literal"},
      {"١", 0, "invalid float literal"},
  };
  for (const auto& c : cases) {
    const auto r = parse_float_literal(c.text);
    if (c.error != nullptr) {
      EXPECT_EQ(r ? std::string("accepted") : r.error(), c.error) << c.text;
    } else if (std::isnan(c.want)) {
      EXPECT_TRUE(r && std::isnan(*r)) << c.text;
    } else {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.want) << c.text;
      // signbit separates -0.0 from 0.0, which EXPECT_EQ treats as equal.
      EXPECT_EQ(std::signbit(*r), std::signbit(c.want)) << c.text;
    }
  }
}

}  // namespace
}  // namespace halvek::jupiter
