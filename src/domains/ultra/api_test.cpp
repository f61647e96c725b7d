/*
 * Tests the two swap-order command bodies against a local HTTPS fake. For getting an order: the
 * exact query string sent, how each reply, broken connection or timeout maps to a result or error
 * text, and that bad arguments or TLS failures stop any request from going out. It also checks the
 * endpoint's default time limits. For executing: the posted body uses the public key derived from
 * the stored keypair. Replies map to results or errors, and wallets without a usable Solana
 * keypair, or a sealed session, send nothing.
 */
#include "domains/ultra/api.hpp"

#include <gtest/gtest.h>

#include "domains/wallet/db.hpp"
#include "platform/encoding/base58.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/fake_https.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"
#include "support/token_fixtures.hpp"

namespace halvek::ultra {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttps;
using testing::ScriptedReply;
using Mode = ScriptedReply::Mode;

// The order result with every field null, which is what a "{}" reply decodes to; its key order is
// the order the result is written in.
constexpr const char* kEmptyOrder =
    R"({"mode":null,"inputMint":null,"outputMint":null,"inAmount":null,"outAmount":null,"inUsdValue":null,)"
    R"("outUsdValue":null,"priceImpact":null,"swapUsdValue":null,"otherAmountThreshold":null,"swapMode":null,)"
    R"("slippageBps":null,"priceImpactPct":null,"routePlan":null,"feeMint":null,"feeBps":null,"platformFee":null,)"
    R"("signatureFeeLamports":null,"signatureFeePayer":null,"prioritizationFeeLamports":null,)"
    R"("prioritizationFeePayer":null,"rentFeeLamports":null,"rentFeePayer":null,"swapType":null,"router":null,)"
    R"("transaction":null,"gasless":null,"requestId":null,"totalTime":null,"taker":null,"quoteId":null,)"
    R"("maker":null,"expireAt":null,"errorCode":null,"errorMessage":null})";

// The empty order's text with some of its nulls replaced, e.g. {{"mode", "\"m\""}}.
std::string order_with(std::initializer_list<std::pair<std::string, std::string>> fields) {
  // E.g. {{"mode", "\"ultra\""}} turns "mode":null into "mode":"ultra". A key not found in the
  // text fails the test and leaves the text unchanged.
  std::string text = kEmptyOrder;
  for (const auto& [key, value] : fields) {
    const std::string from = "\"" + key + "\":null";
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << key;
    if (at != std::string::npos) text.replace(at, from.size(), "\"" + key + "\":" + value);
  }
  return text;
}

Answer run(Answer (*body)(CommandContext&, const UltraEndpoint&), const char* name, const Json& args,
           const UltraEndpoint& endpoint) {
  // Stays alive until the body returns, covering the context built from it; the app is a recording
  // one.
  const std::optional<Json> held = args;
  CommandContext ctx{name, Args(name, held), std::make_shared<testing::RecordingApp>()};
  return body(ctx, endpoint);
}

// The answer as one line: the result's JSON text, or "err: " and the failure text.
std::string answer_text(const Answer& a) { return a ? json::dump(*a) : "err: " + a.error(); }

// Points the endpoint at the fake's "/ultra/v1" base and verifies certificates only against the
// fake's own CA file.
UltraEndpoint endpoint_of(const FakeHttps& fake) {
  UltraEndpoint e;
  e.base = fake.url("/ultra/v1");
  e.client.ca_file = fake.ca_file();
  return e;
}

// The defaults give the query "wallet=W&inputMint=So1&outputMint=EPj&amount=5"; the walletPubkey
// argument goes out as "wallet".
Json order_args(std::string wallet = "W", std::string input = "So1", std::string output = "EPj",
                std::uint64_t amount = 5) {
  return Json{{"walletPubkey", wallet}, {"inputMint", input}, {"outputMint", output}, {"amount", amount}};
}

TEST(UltraGetOrder, SendsTheExactQuery) {
  FakeHttps fake;
  fake.on("GET", "/ultra/v1/order", ScriptedReply::json(200, "{}"));
  struct Case {
    Json args;
    std::string query;
  };
  // A null slippageBps sends the same query as an absent one; 50 appends "&slippageBps=50".
  Json with_null = order_args();
  with_null["slippageBps"] = nullptr;
  Json with_50 = order_args();
  with_50["slippageBps"] = 50;
  // In the fourth case, the wallet trims to "a b~c/é*-._+&=" and encodes as
  // "a+b%7Ec%2F%C3%A9*-._%2B%26%3D". An empty input mint is still sent as "inputMint=", " x "
  // becomes "x", and amount 0 is sent. The last case sends the largest u64 unchanged.
  const Case cases[] = {
      {order_args(), "wallet=W&inputMint=So1&outputMint=EPj&amount=5"},
      {with_null, "wallet=W&inputMint=So1&outputMint=EPj&amount=5"},
      {with_50, "wallet=W&inputMint=So1&outputMint=EPj&amount=5&slippageBps=50"},
      // Unicode White_Space trimmed (tab, U+3000, U+00A0); inside, form-encoding: "+" for a space,
      // "~" and every byte outside "*-._" and alphanumerics escaped.
      {order_args("\t\xe3\x80\x80 a b~c/\xc3\xa9*-._+&= \xc2\xa0", "", " x ", 0),
       "wallet=a+b%7Ec%2F%C3%A9*-._%2B%26%3D&inputMint=&outputMint=x&amount=0"},
      {order_args("W", "So1", "EPj", 18446744073709551615ull),
       "wallet=W&inputMint=So1&outputMint=EPj&amount=18446744073709551615"},
  };
  for (const auto& c : cases) {
    // Each command must make exactly one request, and that request is the one inspected.
    const std::size_t before = fake.request_count();
    const Answer a = run(ultra_get_order_with, "ultra_get_order", c.args, endpoint_of(fake));
    EXPECT_EQ(answer_text(a), kEmptyOrder) << c.query;
    ASSERT_EQ(fake.request_count(), before + 1) << c.query;
    const auto req = fake.requests().back();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, "/ultra/v1/order");
    EXPECT_EQ(req.query, c.query);
    EXPECT_EQ(req.body, "");
    // A GET with an empty body, no Content-Type header and no User-Agent header at all.
    EXPECT_FALSE(req.header("Content-Type").has_value());
    EXPECT_EQ(req.header_values("User-Agent"), std::vector<std::string>{});
  }
}

// Maps each reply to the command's result or error text.
TEST(UltraGetOrder, MapsEveryReply) {
  FakeHttps fake;
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string want;
  };
  // The text for any 200 reply that does not decode into the order.
  const std::string decode = "err: error decoding response body";
  // Non-200 replies become "Ultra API error: " plus the body, empty when unreadable, and a 5 MB
  // body is cut to 500 characters plus an ellipsis. Unknown keys are dropped even when repeated,
  // but a known key twice, even nested, is refused. Numbers must fit their field: 65535 fits
  // slippageBps, 70000 does not, feeBps is never negative, totalTime is an integer. Floats print
  // with a point, e.g. -3 as -3.0. Nested records are filled out with nulls.
  const Case cases[] = {
      {"400 text", ScriptedReply::text(400, "wallet is not valid"), "err: Ultra API error: wallet is not valid"},
      {"500 unreadable", ScriptedReply::with_mode(Mode::CloseMidBody, 500, "internal failure"),
       "err: Ultra API error: "},
      {"503 empty", ScriptedReply::text(503, ""), "err: Ultra API error: "},
      {"5 MB body", ScriptedReply::text(500, std::string(5 << 20, 'z')),
       "err: Ultra API error: " + std::string(500, 'z') + "\u2026"},
      {"200 unreadable", ScriptedReply::with_mode(Mode::CloseMidBody, 200, R"({"mode":"ultra"})"), decode},
      {"{}", ScriptedReply::json(200, "{}"), kEmptyOrder},
      {"unknown keys dropped", ScriptedReply::json(200, R"({"x":1,"mode":"ultra","nested":{"a":[1]}})"),
       order_with({{"mode", R"("ultra")"}})},
      {"error fields are a result", ScriptedReply::json(200, R"({"errorCode":-1,"errorMessage":"Insufficient funds"})"),
       order_with({{"errorCode", "-1"}, {"errorMessage", R"("Insufficient funds")"}})},
      {"listed key twice", ScriptedReply::json(200, R"({"mode":"a","mode":"b"})"), decode},
      {"unlisted key twice", ScriptedReply::json(200, R"({"extra":1,"extra":2,"mode":"a"})"),
       order_with({{"mode", R"("a")"}})},
      {"nested key twice", ScriptedReply::json(200, R"({"routePlan":[{"swapInfo":{"label":"a","label":"b"}}]})"),
       decode},
      {"slippageBps 70000", ScriptedReply::json(200, R"({"slippageBps":70000})"), decode},
      {"slippageBps 65535", ScriptedReply::json(200, R"({"slippageBps":65535})"),
       order_with({{"slippageBps", "65535"}})},
      {"feeBps -1", ScriptedReply::json(200, R"({"feeBps":-1})"), decode},
      {"totalTime 1.5", ScriptedReply::json(200, R"({"totalTime":1.5})"), decode},
      {"totalTime 1e3", ScriptedReply::json(200, R"({"totalTime":1e3})"), decode},
      {"inAmount a number", ScriptedReply::json(200, R"({"inAmount":5})"), decode},
      {"gasless a text", ScriptedReply::json(200, R"({"gasless":"true"})"), decode},
      {"not an object", ScriptedReply::json(200, R"([{}])"), decode},
      {"not JSON", ScriptedReply::json(200, "<html>"), decode},
      {"floats", ScriptedReply::json(200, R"({"priceImpact":0,"inUsdValue":0.0012,"outUsdValue":-3})"),
       order_with({{"inUsdValue", "0.0012"}, {"outUsdValue", "-3.0"}, {"priceImpact", "0.0"}})},
      {"nested records",
       ScriptedReply::json(200, R"({"routePlan":[{},{"percent":100,"bps":10000,"swapInfo":{"label":"L","z":1}}],)"
                                R"("platformFee":{},"gasless":false,"totalTime":18446744073709551615})"),
       order_with({{"routePlan", R"([{"swapInfo":null,"percent":null,"bps":null},{"swapInfo":{"ammKey":null,)"
                                 R"("label":"L","inputMint":null,"outputMint":null,"inAmount":null,"outAmount":null,)"
                                 R"("feeAmount":null,"feeMint":null},"percent":100,"bps":10000}])"},
                   {"platformFee", R"({"amount":null,"feeBps":null})"},
                   {"gasless", "false"},
                   {"totalTime", "18446744073709551615"}})},
      {"empty route plan", ScriptedReply::json(200, R"({"routePlan":[]})"), order_with({{"routePlan", "[]"}})},
  };
  // Each case scripts the route anew before its call.
  for (const auto& c : cases) {
    fake.on("GET", "/ultra/v1/order", c.reply);
    EXPECT_EQ(answer_text(run(ultra_get_order_with, "ultra_get_order", order_args(), endpoint_of(fake))), c.want)
        << c.what;
  }
}

// Three ways of getting no answer: a connection closed before replying, a server that never
// answers, and a port with nothing listening.
TEST(UltraGetOrder, NoAnswerGivesTheClientText) {
  FakeHttps fake;
  auto endpoint = endpoint_of(fake);
  fake.on("GET", "/ultra/v1/order", ScriptedReply::with_mode(Mode::CloseWithoutReply));
  // A closed connection gives "error sending request: " followed by the client's own detail, so
  // only the start is compared.
  const auto closed = answer_text(run(ultra_get_order_with, "ultra_get_order", order_args(), endpoint));
  EXPECT_TRUE(closed.starts_with("err: error sending request: ")) << closed;

  // The service never answers: the endpoint's limit ends the call.
  endpoint.client.timeout = 300ms;
  fake.on("GET", "/ultra/v1/order", ScriptedReply::with_mode(Mode::HangBeforeHead));
  // With the endpoint's 300 ms limit, a server hanging before the reply head ends in "request
  // timed out".
  EXPECT_EQ(answer_text(run(ultra_get_order_with, "ultra_get_order", order_args(), endpoint)),
            "err: request timed out");

  // Nothing listens.
  endpoint.base = testing::unreachable_url() + "/ultra/v1";
  const auto refused = answer_text(run(ultra_get_order_with, "ultra_get_order", order_args(), endpoint));
  EXPECT_TRUE(refused.starts_with("err: error sending request: ")) << refused;
}

// The default endpoint allows 60 s for a call and 10 s to connect.
TEST(UltraGetOrder, HasTimeLimits) {
  const UltraEndpoint defaults;
  EXPECT_EQ(defaults.base, "https://lite-api.jup.ag/ultra/v1");
  EXPECT_EQ(defaults.client.timeout, 60s);
  EXPECT_EQ(defaults.client.connect_timeout, 10s);
}

// Arguments are checked by type before any network work: 70000 does not fit u16 and -1 does not
// fit u64. Each error names the argument and the command, and the fake receives nothing.
TEST(UltraGetOrder, ArgumentsAreCheckedBeforeAnythingIsSent) {
  FakeHttps fake;
  Json big_slippage = order_args();
  big_slippage["slippageBps"] = 70000;
  Json negative = order_args();
  negative["amount"] = -1;
  EXPECT_EQ(answer_text(run(ultra_get_order_with, "ultra_get_order", big_slippage, endpoint_of(fake))),
            "err: invalid args `slippageBps` for command `ultra_get_order`: invalid value: integer `70000`, "
            "expected u16");
  EXPECT_EQ(answer_text(run(ultra_get_order_with, "ultra_get_order", negative, endpoint_of(fake))),
            "err: invalid args `amount` for command `ultra_get_order`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(fake.request_count(), 0u);
}

// A certificate that does not name the host, or one signed by an authority outside ca_file, fails
// the handshake, so neither server ever counts a request.
TEST(UltraTls, RefusesWrongNamesAndUnknownAuthorities) {
  FakeHttps good;
  FakeHttps misnamed(FakeHttps::Options{.leaf_names = {"DNS:swap.invalid"}});
  FakeHttps stranger;
  for (FakeHttps* f : {&good, &misnamed, &stranger}) f->on("GET", "/ultra/v1/order", ScriptedReply::json(200, "{}"));

  EXPECT_EQ(answer_text(run(ultra_get_order_with, "ultra_get_order", order_args(), endpoint_of(good))), kEmptyOrder);

  const auto wrong_name =
      answer_text(run(ultra_get_order_with, "ultra_get_order", order_args(), endpoint_of(misnamed)));
  EXPECT_EQ(wrong_name, "err: TLS certificate verification failed: the certificate does not name the host");

  UltraEndpoint other_ca = endpoint_of(stranger);
  // The stranger's certificate is checked against the good server's CA file, which did not sign
  // it.
  other_ca.client.ca_file = good.ca_file();
  const auto unknown = answer_text(run(ultra_get_order_with, "ultra_get_order", order_args(), other_ca));
  EXPECT_EQ(unknown, "err: TLS certificate verification failed: unable to get local issuer certificate");

  EXPECT_EQ(misnamed.request_count(), 0u);
  EXPECT_EQ(stranger.request_count(), 0u);
}

// An unsealed database with a signing wallet whose stored public key is not its keypair's.
class UltraExecute : public ::testing::Test {
 protected:
  // Puts the temporary database in the session and adds a box and a signing wallet. The wallet's
  // stored public key differs from its keypair's, so the tests can tell which key is posted. The
  // execute route answers success unless a test scripts it again.
  void SetUp() override {
    db.use_in_session();
    box_id = testing::insert_box_row(*db.conn(), "box");
    signer_id = insert_wallet(stored_key.pubkey().to_base58(), keypair.to_base58().reveal());
    fake.on("POST", "/ultra/v1/execute", ScriptedReply::json(200, R"({"status":"Success","signature":"5ig"})"));
  }

  // A wallet row and, when `secret` is given, its vault row; the wallet id.
  std::string insert_wallet(const std::string& public_key, std::optional<std::string> secret) {
    // Wallet names run w1, w2 and so on; the vault row's id is "v" plus the wallet id, with the
    // derivation path 'imported'.
    const std::string id = testing::insert_wallet_row(*db.conn(), box_id, "w" + std::to_string(++count), public_key);
    if (secret) {
      auto r = db.conn()->execute(
          "INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES (?1, ?2, 'imported', ?3);",
          {"v" + id, id, *secret});
      EXPECT_TRUE(r.has_value());
    }
    return id;
  }

  // Runs the execute command for a wallet, with transaction "AQID" and request id "r1" unless
  // given.
  Answer execute(const std::string& wallet_id, const std::string& tx = "AQID", const std::string& request_id = "r1") {
    return run(ultra_execute_order_with, "ultra_execute_order",
               Json{{"walletId", wallet_id}, {"txBase64", tx}, {"requestId", request_id}}, endpoint_of(fake));
  }

  testing::TempDb db;
  FakeHttps fake;
  std::string box_id;
  int count = 0;
  const solana::Keypair keypair = solana::Keypair::generate();
  const solana::Keypair stored_key = solana::Keypair::generate();
  std::string signer_id;
};

// Leading and trailing white space, including U+3000 and a newline, is trimmed, while "+", "/" and
// "=" are kept. The reply gains "error":null.
TEST_F(UltraExecute, PostsThePublicKeyInsideTheKeypairAndTheTrimmedTransaction) {
  EXPECT_EQ(answer_text(execute(signer_id, " \u3000AQID+/=\n ", "r1")),
            R"({"status":"Success","signature":"5ig","error":null})");
  EXPECT_EQ(answer_text(execute(signer_id, "AQID+/=", "another request id")),
            R"({"status":"Success","signature":"5ig","error":null})");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& req : requests) {
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/ultra/v1/execute");
    // Both requests post the same body: the public key inside the keypair, not the stored one, and
    // no request id.
    EXPECT_EQ(req.body, R"({"publicKey":")" + keypair.pubkey().to_base58() + R"(","transaction":"AQID+/="})");
    EXPECT_EQ(req.header_values("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(req.header_values("User-Agent"), std::vector<std::string>{});
  }
}

// A failed swap is a result, not an error: status "Failed" with its error text, a null signature,
// and the extra "code" dropped. A missing, null or repeated status fails to decode, and a non-200
// reply's text becomes the error.
TEST_F(UltraExecute, MapsEveryReply) {
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string want;
  };
  const std::string decode = "err: error decoding response body";
  // Each case rescripts the execute route before running the command with the signing wallet.
  const Case cases[] = {
      {"failed swap is a result",
       ScriptedReply::json(200, R"({"error":"slippage exceeded","status":"Failed","code":-1})"),
       R"({"status":"Failed","signature":null,"error":"slippage exceeded"})"},
      {"status missing", ScriptedReply::json(200, R"({"signature":"5ig"})"), decode},
      {"status null", ScriptedReply::json(200, R"({"status":null})"), decode},
      {"status twice", ScriptedReply::json(200, R"({"status":"a","status":"b"})"), decode},
      {"429", ScriptedReply::text(429, "slow down"), "err: Ultra API error: slow down"},
      {"500 unreadable", ScriptedReply::with_mode(Mode::CloseMidBody, 500, "internal"), "err: Ultra API error: "},
  };
  for (const auto& c : cases) {
    fake.on("POST", "/ultra/v1/execute", c.reply);
    EXPECT_EQ(answer_text(execute(signer_id)), c.want) << c.what;
  }
}

// Each kind of unusable wallet fails before any request is made, and none of the secrets appears
// in the error text.
TEST_F(UltraExecute, SendsNothingWithoutASolanaKeypair) {
  const auto seed = solana::Keypair::generate().to_bytes();
  std::vector<std::uint8_t> mismatched(seed.span().begin(), seed.span().end());
  // Flipping a bit in byte 40, inside the public half, makes the two halves disagree.
  mismatched[40] ^= 1;
  const std::string evm_secret = "0x" + std::string(64, 'a');
  const std::string mismatched_secret = encoding::base58_encode(mismatched);
  // Only the first 32 bytes, which is too short for a 64-byte keypair.
  const std::string short_secret = encoding::base58_encode(std::span(mismatched).first(32));

  const auto fresh_address = [] { return solana::Keypair::generate().pubkey().to_base58(); };
  const std::string watch_only = insert_wallet(fresh_address(), std::nullopt);
  const std::string evm = insert_wallet("0x" + std::string(40, 'b'), evm_secret);
  const std::string halves = insert_wallet(fresh_address(), mismatched_secret);
  const std::string seed_only = insert_wallet(fresh_address(), short_secret);

  const std::string prefix = "err: Internal error: wallet secret is not a Solana keypair: ";
  struct Case {
    std::string wallet_id;
    std::string want;
  };
  const Case cases[] = {
      {"no-such-wallet", "err: Wallet not found: no-such-wallet"},
      {watch_only, "err: Wallet not found: " + watch_only},
      {" " + signer_id, "err: Wallet not found:  " + signer_id},  // the id is not trimmed
      {evm, prefix + "keypair is not valid base58"},
      {halves, prefix + "keypair's public half does not belong to its secret half"},
      {seed_only, prefix + "keypair must be 64 bytes"},
  };
  for (const auto& c : cases) {
    const auto got = answer_text(execute(c.wallet_id));
    EXPECT_EQ(got, c.want) << c.wallet_id;
    // The error text must not contain any of the stored secrets.
    for (const auto& secret : {evm_secret, mismatched_secret, short_secret})
      EXPECT_EQ(got.find(secret), std::string::npos) << got;
  }
  EXPECT_EQ(fake.request_count(), 0u);

  // After logout the session has no connection, so the command fails before any wallet lookup and
  // sends nothing.
  session::logout();
  EXPECT_EQ(answer_text(execute(signer_id)), "err: This App hasn't been unsealed yet. ??????");
  EXPECT_EQ(fake.request_count(), 0u);
}

}  // namespace
}  // namespace halvek::ultra
