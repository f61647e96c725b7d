/*
 * Tests the blocking JSON-RPC client against three kinds of peer: a scripted fake node, a
 * hand-written transport that answers whole request bodies, and a local VM peer guarded by
 * HALVEK_REQUIRE_LITESVM. Most tests build a Harness, queue replies on the FakeRpc per method
 * (push for single answers, on_result for a standing result, on for a handler), call one client
 * method, then compare the returned value or error with what the fake recorded: the exact params
 * sent, per-method call counts and the waits the client asked for. The send-and-confirm tests
 * script the send, the status polls and the blockhash checks to reach each exit of the
 * confirmation loop, and each of them checks that sendTransaction was called once.
 */
#include "platform/solana/rpc_client.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>

#include "platform/encoding/base64.hpp"
#include "support/fake_rpc.hpp"
#include "support/litesvm_peer.hpp"

namespace halvek::solana {
namespace {

using json::Json;
using testing::FakeRpc;
using testing::RpcReply;
using namespace std::chrono_literals;

// Fixed keys parsed once at static initialization; each literal must parse, because the result is
// dereferenced without a check.
const Pubkey kOwner = *Pubkey::parse("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
const Pubkey kMint = *Pubkey::parse("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
const Pubkey kToken = *Pubkey::parse("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");

// A client whose waits are recorded instead of slept, with a short confirmation loop.
struct Harness {
  // Declared before client because members are built in declaration order and the client's
  // constructor reads fake.url().
  FakeRpc fake;
  // Every wait the client asked for, in order, so tests compare backoff and poll spacing as
  // numbers, not by timing.
  std::vector<std::chrono::milliseconds> sleeps;
  RpcClient client;

  // Options are taken by value and passed through with_sleep, so a test's own fields (timeout,
  // commitment, poll interval) are kept and only sleep is replaced.
  explicit Harness(RpcClientOptions options = {}) : client(fake.url(), with_sleep(std::move(options))) {}

  RpcClientOptions with_sleep(RpcClientOptions options) {
    // The lambda captures this, so the Harness must stay at one address while its client can call
    // sleep; tests here only ever declare it as a local.
    options.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    return options;
  }
  // Renders the params of the latest recorded call to method as compact JSON; "(none)" means the
  // method was never called and "(absent)" means the request had no params member, which keeps
  // getHealth's missing params apart from an empty list.
  std::string last_params(std::string_view method) const {
    auto calls = fake.calls(method);
    return calls.empty() ? "(none)" : calls.back().has_params ? json::dump(calls.back().params) : "(absent)";
  }
};

// Builds a one-signature transaction with payer as fee payer; the instruction has the same form as
// system_transfer below, and its data equals system_transfer_data(1): 2,0,0,0, then the amount 1
// as eight little-endian bytes.
Transaction signed_transfer(const Keypair& payer, const Hash& blockhash) {
  const Instruction ix{
      Pubkey{}, {{payer.pubkey(), true, true}, {kOwner, false, true}}, {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}};
  const Keypair* signers[] = {&payer};
  // The signed transaction is dereferenced without a check, so signing with the single payer must
  // succeed.
  return *Transaction::new_signed_with_payer(std::span(&ix, 1), payer.pubkey(), signers, blockhash);
}

// Pins the exact wire params of each read and of the send and poll pair, all at the default
// finalized commitment, then checks the JSON-RPC envelope of every recorded request.
TEST(RpcClient, SendsTheExactParametersOfEveryMethod) {
  Harness h;
  h.fake.on_result(
      "getTokenSupply",
      FakeRpc::with_context({{"amount", "1000000"}, {"decimals", 6}, {"uiAmount", 1.0}, {"uiAmountString", "1"}}));
  h.fake.on_result("getTokenAccountsByOwner", FakeRpc::with_context(Json::array()));
  // A null account value makes get_account fail with AccountNotFound, so the call below discards
  // its result and only its request is checked.
  h.fake.on_result("getAccountInfo", FakeRpc::with_context(nullptr));
  const Keypair payer = Keypair::generate();
  const Transaction tx = signed_transfer(payer, h.fake.blockhash());
  // The expected sendTransaction param is this base64 text of the serialized transaction, which
  // matches the "encoding":"base64" in its config.
  const std::string wire = encoding::base64_encode(tx.serialize());

  ASSERT_TRUE(h.client.get_balance(kOwner).has_value());
  ASSERT_TRUE(h.client.get_latest_blockhash().has_value());
  ASSERT_TRUE(h.client.get_minimum_balance_for_rent_exemption(82).has_value());
  (void)h.client.get_account(kMint);
  ASSERT_TRUE(h.client.get_token_supply(kMint).has_value());
  ASSERT_TRUE(h.client.get_token_accounts_by_owner(kOwner, TokenAccountsFilter::program_id(kToken)).has_value());
  ASSERT_TRUE(h.client.get_health().has_value());
  // Runs one send and its status polls; only the last call of each method is compared below, so
  // the order between methods does not matter.
  ASSERT_TRUE(h.client.send_and_confirm_transaction(tx).has_value());

  const std::string owner = kOwner.to_base58(), mint = kMint.to_base58(), sig = tx.signature().to_base58();
  // Key order inside each config is part of the expectation: getAccountInfo puts encoding before
  // commitment, getMinimumBalanceForRentExemption sends no config, sendTransaction uses the
  // client's commitment as preflightCommitment, and getSignatureStatuses sends only the list of
  // signatures.
  const std::pair<const char*, std::string> expected[] = {
      {"getBalance", R"([")" + owner + R"(",{"commitment":"finalized"}])"},
      {"getLatestBlockhash", R"([{"commitment":"finalized"}])"},
      {"getMinimumBalanceForRentExemption", "[82]"},
      {"getAccountInfo", R"([")" + mint + R"(",{"encoding":"base64+zstd","commitment":"finalized"}])"},
      {"getTokenSupply", R"([")" + mint + R"(",{"commitment":"finalized"}])"},
      {"getTokenAccountsByOwner", R"([")" + owner + R"(",{"programId":")" + kToken.to_base58() +
                                      R"("},{"encoding":"jsonParsed","commitment":"finalized"}])"},
      {"getHealth", "(absent)"},
      {"sendTransaction",
       R"([")" + wire + R"(",{"encoding":"base64","skipPreflight":false,"preflightCommitment":"finalized"}])"},
      {"getSignatureStatuses", R"([[")" + sig + R"("]])"},
  };
  for (const auto& [method, params] : expected) EXPECT_EQ(h.last_params(method), params) << method;
  EXPECT_EQ(h.fake.count("isBlockhashValid"), 0u);  // finalized on the first poll

  // Every request is a JSON-RPC 2.0 envelope.
  for (const auto& call : h.fake.calls()) {
    // Each body must parse and carry an unsigned numeric id, the value the client later matches
    // against the answer's id.
    auto body = json::parse(call.body);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ((*body)["jsonrpc"], "2.0");
    EXPECT_TRUE((*body)["id"].is_number_unsigned());
  }
  // The mint filter and another commitment.
  RpcClient confirmed(h.fake.url(), 5s, Commitment::Confirmed);
  // The second client shares the fake, so last_params below sees this client's request, built with
  // the mint filter key and the confirmed commitment.
  h.fake.on_result("getTokenAccountsByOwner", FakeRpc::with_context(Json::array()));
  ASSERT_TRUE(confirmed.get_token_accounts_by_owner(kOwner, TokenAccountsFilter::mint(kMint)).has_value());
  EXPECT_EQ(h.last_params("getTokenAccountsByOwner"),
            R"([")" + owner + R"(",{"mint":")" + mint + R"("},{"encoding":"jsonParsed","commitment":"confirmed"}])");
}

// Compresses at level 3 into a buffer sized by ZSTD_compressBound, then shrinks the string to the
// frame length that ZSTD_compress returns.
std::string zstd(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// Base64 of a string's raw bytes; the reinterpret_cast lets text and compressed frames share the
// byte-span encoder.
std::string b64(std::string_view s) {
  return encoding::base64_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// The client accepts whichever of its two encodings the node answers with, and refuses malformed
// data instead of returning a partial account.
TEST(RpcClient, ReadsAccountsInBothEncodings) {
  Harness h;
  const std::string data(300, 'q');
  // rentEpoch at the u64 maximum checks that the field is read over its full unsigned range.
  const Json base = {{"lamports", 1461600},
                     {"owner", kToken.to_base58()},
                     {"executable", false},
                     {"rentEpoch", 18446744073709551615ull},
                     {"space", 300}};
  // The same 300 bytes go once as plain base64 and once as a base64 zstd frame; both must decode
  // to identical data.
  for (const auto& [text, encoding] : {std::pair{b64(data), "base64"}, std::pair{b64(zstd(data)), "base64+zstd"}}) {
    Json value = base;
    value["data"] = Json::array({text, encoding});
    h.fake.push("getAccountInfo", FakeRpc::with_context(value));
    auto account = h.client.get_account(kMint);
    ASSERT_TRUE(account.has_value()) << encoding << ": " << account.error().message;
    EXPECT_EQ(std::string(account->data.begin(), account->data.end()), data);
    EXPECT_EQ(account->owner, kToken);
    EXPECT_EQ(account->lamports, 1461600u);
    EXPECT_FALSE(account->executable);
  }
  h.fake.push("getAccountInfo", FakeRpc::with_context(nullptr));
  auto missing = h.client.get_account(kMint);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::AccountNotFound);
  // The not-found message names the queried key in base58, so the caller can tell which lookup
  // missed.
  EXPECT_EQ(missing.error().message, "AccountNotFound: pubkey=" + kMint.to_base58());

  // Broken data never passes as an account.
  const std::string truncated = zstd(data).substr(0, 8);
  // Four broken shapes: a zstd frame cut to 8 bytes, text that is not base64, an encoding tag the
  // client does not read, and a bare string instead of the [text, encoding] pair; each must be
  // InvalidResponse.
  const Json broken[] = {Json::array({b64(truncated), "base64+zstd"}), Json::array({"***", "base64"}),
                         Json::array({b64(data), "base58"}), Json("plain text")};
  for (const auto& d : broken) {
    Json value = base;
    value["data"] = d;
    h.fake.push("getAccountInfo", FakeRpc::with_context(value));
    auto account = h.client.get_account(kMint);
    ASSERT_FALSE(account.has_value()) << json::dump(d);
    EXPECT_EQ(account.error().kind, ErrorKind::InvalidResponse);
  }
  // A small frame that inflates past the largest possible account is refused.
  Json bomb = base;
  // One byte past 10 << 20, that is 10485761 zero bytes, which compress to a small frame; the
  // expected message shows the limit applies to the inflated size, not to the frame.
  bomb["data"] = Json::array({b64(zstd(std::string((std::size_t{10} << 20) + 1, '\0'))), "base64+zstd"});
  h.fake.push("getAccountInfo", FakeRpc::with_context(bomb));
  EXPECT_EQ(h.client.get_account(kMint).error().message, "invalid RPC response: account data too large");
}

TEST(RpcClient, ReadsResults) {
  Harness h;
  // The u64 maximum as a balance must come back unchanged, with no sign or precision loss.
  h.fake.push("getBalance", FakeRpc::with_context(18446744073709551615ull));
  EXPECT_EQ(h.client.get_balance(kOwner), 18446744073709551615ull);
  // No blockhash or rent answer is pushed, so the fake's own defaults supply the blockhash, the
  // height 300 and the 1461600 rent.
  auto blockhash = h.client.get_latest_blockhash();
  ASSERT_TRUE(blockhash.has_value());
  EXPECT_EQ(blockhash->blockhash, h.fake.blockhash());
  EXPECT_EQ(blockhash->last_valid_block_height, 300u);
  EXPECT_EQ(h.client.get_minimum_balance_for_rent_exemption(82), 1461600u);

  // The amount is one past the u64 maximum, and uiAmount is null, which must become an empty
  // optional rather than 0.
  h.fake.push(
      "getTokenSupply",
      FakeRpc::with_context(
          {{"amount", "18446744073709551616"}, {"decimals", 9}, {"uiAmount", nullptr}, {"uiAmountString", "18.4"}}));
  auto supply = h.client.get_token_supply(kMint);
  ASSERT_TRUE(supply.has_value());
  EXPECT_EQ(supply->amount, "18446744073709551616");  // kept as text: it may exceed 64 bits
  EXPECT_EQ(supply->decimals, 9);
  EXPECT_FALSE(supply->ui_amount.has_value());

  // The account object is kept as sent, so it is compared by whole-JSON equality with the input,
  // including fields the client never reads.
  const Json keyed = {{"pubkey", "acc1"}, {"account", {{"owner", kToken.to_base58()}, {"data", {{"parsed", 1}}}}}};
  h.fake.push("getTokenAccountsByOwner", FakeRpc::with_context(Json::array({keyed})));
  auto accounts = h.client.get_token_accounts_by_owner(kOwner, TokenAccountsFilter::program_id(kToken));
  ASSERT_TRUE(accounts.has_value());
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ((*accounts)[0].pubkey, "acc1");
  EXPECT_EQ((*accounts)[0].account, keyed["account"]);

  // Wrong shapes are invalid responses, not zeros.
  const Json wrong[] = {FakeRpc::with_context(-1), FakeRpc::with_context(1.5), FakeRpc::with_context("7"), Json(7),
                        Json::object()};
  // Negative, fractional and string balances, a bare 7 without the context wrapper, and an empty
  // object must each fail as InvalidResponse instead of being coerced to a number.
  for (const auto& result : wrong) {
    h.fake.push("getBalance", result);
    auto balance = h.client.get_balance(kOwner);
    ASSERT_FALSE(balance.has_value()) << json::dump(result);
    EXPECT_EQ(balance.error().kind, ErrorKind::InvalidResponse);
  }
  // decimals 300 does not fit the u8 field, so the whole supply is refused.
  h.fake.push("getTokenSupply", FakeRpc::with_context({{"amount", "1"}, {"decimals", 300}}));
  EXPECT_EQ(h.client.get_token_supply(kMint).error().kind, ErrorKind::InvalidResponse);
  // A string result other than the healthy answer makes get_health fail.
  h.fake.push("getHealth", Json("behind"));
  EXPECT_FALSE(h.client.get_health().has_value());
}

TEST(RpcClient, TokenSupplyAnswersAreReadFieldByFieldInOrder) {
  Harness h;
  const struct {
    Json value;
    const char* error;  // none when it reads
  } cases[] = {
      {{{"amount", "5"}, {"decimals", 2}}, nullptr},
      {{{"amount", "5"}, {"decimals", 2}, {"uiAmount", nullptr}, {"uiAmountString", nullptr}}, nullptr},
      {Json::array({"5", 2}), "invalid RPC response: invalid type: sequence, expected struct UiTokenAmount"},
      {{{"decimals", 2}}, "invalid RPC response: missing field `amount`"},
      {{{"amount", 5}, {"decimals", -1}}, "invalid RPC response: invalid type: integer `5`, expected a string"},
      {{{"amount", "5"}, {"decimals", -1}}, "invalid RPC response: invalid value: integer `-1`, expected u8"},
      {{{"amount", "5"}, {"decimals", 2}, {"uiAmount", "0.05"}},
       "invalid RPC response: invalid type: string, expected f64"},
      {{{"amount", "5"}, {"decimals", 2}, {"uiAmountString", 0.05}},
       "invalid RPC response: invalid type: floating point `0.05`, expected a string"},
  };
  // Cases with no error must read, leaving ui_amount_string empty whether the field is missing or
  // null; the others compare the full text(), which names the first bad field in order: {amount:
  // 5, decimals: -1} reports the amount, never the decimals.
  for (const auto& c : cases) {
    h.fake.push("getTokenSupply", FakeRpc::with_context(c.value));
    auto supply = h.client.get_token_supply(kMint);
    if (c.error == nullptr) {
      ASSERT_TRUE(supply.has_value()) << json::dump(c.value);
      EXPECT_EQ(supply->ui_amount_string, "") << json::dump(c.value);
    } else {
      ASSERT_FALSE(supply.has_value()) << json::dump(c.value);
      EXPECT_EQ(supply.error().text(), c.error) << json::dump(c.value);
    }
  }
}

TEST(RpcClient, ReportsFailures) {
  struct Case {
    const char* name;
    RpcReply reply;
    ErrorKind kind;
    std::string message;
  };
  // The error data carries logs, which adds the count "[2 log messages]" to the message and keeps
  // the lines on the error for the check after the loop.
  const Json preflight = {{"err", {{"InstructionError", Json::array({0, {{"Custom", 1}}})}}},
                          {"logs", Json::array({"Program log: a", "Program log: b"})}};
  // Each reply maps to an ErrorKind and, if non-empty, an exact message; an HTTP 500 is reported
  // by its status even when its body looks like a JSON-RPC error, and a body repeating "result"
  // counts as invalid JSON.
  const Case cases[] = {
      {"preflight failure",
       RpcReply::error(-32002,
                       "Transaction simulation failed: Error processing Instruction 0: custom program error: 0x1",
                       preflight),
       ErrorKind::RpcResponse,
       "RPC response error -32002: Transaction simulation failed: Error processing Instruction 0: custom program "
       "error: "
       "0x1 [2 log messages]"},
      {"unhealthy", RpcReply::error(-32005, "Node is behind by 42 slots", {{"numSlotsBehind", 42}}),
       ErrorKind::RpcResponse, "RPC response error -32005: Node is behind by 42 slots [42 slots behind]"},
      {"plain error", RpcReply::error(-32602, "Invalid param: could not find mint"), ErrorKind::RpcResponse,
       "RPC response error -32602: Invalid param: could not find mint"},
      {"http 500", RpcReply::http(500, R"({"jsonrpc":"2.0","error":{"code":-1,"message":"x"},"id":1})"),
       ErrorKind::HttpStatus, "HTTP status server error (500 Internal Server Error)"},
      {"http 403", RpcReply::http(403), ErrorKind::HttpStatus, "HTTP status client error (403 Forbidden)"},
      {"not json", RpcReply::http(200, "<html>"), ErrorKind::InvalidResponse, ""},
      {"duplicate key", RpcReply::http(200, R"({"jsonrpc":"2.0","result":1,"result":2,"id":1})"),
       ErrorKind::InvalidResponse, ""},
      {"no result", RpcReply::http(200, R"({"jsonrpc":"2.0","id":1})"), ErrorKind::InvalidResponse,
       "invalid RPC response: missing result"},
      {"dropped connection", RpcReply::closed(), ErrorKind::Transport, ""},
      {"too slow", RpcReply::ok(FakeRpc::with_context(1)).after(2s), ErrorKind::Transport, "request timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the delayed "too slow" reply gets a 300 ms limit, so its 2 s answer times out quickly;
    // every other case gets 20 s.
    Harness h(RpcClientOptions{.timeout = c.reply.delay > 0ms ? 300ms : 20s});
    h.fake.push("getBalance", c.reply);
    auto r = h.client.get_balance(kOwner);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // A fresh harness replays the preflight case to check the structured fields rpc_code and logs
  // beside the message.
  Harness h;
  h.fake.push("getBalance", cases[0].reply);
  auto r = h.client.get_balance(kOwner);
  EXPECT_EQ(r.error().rpc_code, -32002);
  EXPECT_EQ(r.error().logs, (std::vector<std::string>{"Program log: a", "Program log: b"}));
}

// A blockhash answer that names no recent block is the answer's fault, said as such at once.
TEST(RpcClient, RefusesABlockhashThatNamesNoBlock) {
  const std::string zeros(32, '1');  // base58 of 32 zero bytes
  // An all-zero hash, a missing field and an undecodable string each give their own
  // InvalidResponse message.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"blockhash", zeros}, {"lastValidBlockHeight", 10}},
       "invalid RPC response: blockhash " + zeros + " is all zeros, not a recent block"},
      {Json{{"lastValidBlockHeight", 10}}, "invalid RPC response: missing blockhash"},
      {Json{{"blockhash", "0OIl"}, {"lastValidBlockHeight", 10}},
       "invalid RPC response: blockhash: failed to decode string to hash"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    Harness h;
    h.fake.push("getLatestBlockhash", FakeRpc::with_context(value));
    auto r = h.client.get_latest_blockhash();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidResponse);
    EXPECT_EQ(r.error().message, text);
    // Exactly one request: an invalid answer is not retried the way a 429 is.
    EXPECT_EQ(h.fake.count("getLatestBlockhash"), 1u);
  }
}

TEST(RpcClient, RetriesRateLimitsHonouringRetryAfter) {
  Harness h;
  // Retry-After 2, then a 429 with none, then the answer 5: the client waits 2000 ms, then the 500
  // ms default, and reads the third reply.
  h.fake.push("getBalance", RpcReply::too_many_requests(2));
  h.fake.push("getBalance", RpcReply::too_many_requests());
  h.fake.push("getBalance", FakeRpc::with_context(5));
  EXPECT_EQ(h.client.get_balance(kOwner), 5u);
  EXPECT_EQ(h.sleeps, (std::vector<std::chrono::milliseconds>{2000ms, 500ms}));
  EXPECT_EQ(h.fake.count("getBalance"), 3u);
}

// Every answer is 429: the request ends after five retries, or before a wait that would carry
// it past its 30-second limit, with the status as the error.
TEST(RpcClient, RateLimitRetriesStayWithinTheRequestsLimit) {
  struct Case {
    std::optional<int> retry_after;
    std::vector<std::chrono::milliseconds> sleeps;
  };
  // The limit is 30 s and the retries 5; a wait is taken only while it ends before the limit.
  // Retry-After 10 gives waits at 10 s and 20 s, but a third would reach 30 s; 29 allows one; 30
  // and more allow none. Sleeps are recorded, not slept, so the client counts its requested waits
  // toward the limit itself.
  const Case cases[] = {
      {0, std::vector<std::chrono::milliseconds>(5, 0ms)},
      {std::nullopt, std::vector<std::chrono::milliseconds>(5, 500ms)},
      {10, {10s, 10s}},
      {29, {29s}},
      {30, {}},
      {119, {}},
      {600, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after.value_or(-1));
    Harness h;
    // Queued with a count of 10, more than the six requests that five retries can make.
    h.fake.push("getBalance", RpcReply::too_many_requests(c.retry_after), 10);
    auto r = h.client.get_balance(kOwner);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "HTTP status client error (429 Too Many Requests)");
    EXPECT_EQ(r.error().http_status, 429);
    EXPECT_EQ(h.sleeps, c.sleeps);
    EXPECT_EQ(h.fake.count("getBalance"), c.sleeps.size() + 1);
  }
}

// The time the attempts themselves take counts too: a retry gets only what is left.
TEST(RpcClient, ARetryGetsWhatIsLeftOfTheLimit) {
  // The first 429 arrives after 600 ms and allows an immediate retry, whose answer would take 600
  // ms more, about 1.2 s in all; the retry gets only the remaining 400 ms, so the call ends as a
  // transport timeout instead of returning 5.
  Harness h(RpcClientOptions{.timeout = 1s});
  h.fake.push("getBalance", RpcReply::too_many_requests(0).after(600ms));
  h.fake.push("getBalance", RpcReply::ok(FakeRpc::with_context(5)).after(600ms));
  auto r = h.client.get_balance(kOwner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Transport);
  EXPECT_EQ(r.error().message, "request timed out");
}

// An answer whose id is not the request's is another request's answer, not this one's.
TEST(RpcClient, RefusesAnswersToAnotherRequest) {
  Harness h;
  const std::string another = "invalid RPC response: answer to another request";
  struct Case {
    std::string body;
    std::string message;
  };
  // Refused: an id of 0, a string id "1", a missing id, a float id, and an error with a foreign
  // id; the one case passed through is an error whose id is null, reported as the node's own
  // error.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","result":{"context":{"slot":1},"value":5},"id":0})", another},
      {R"({"jsonrpc":"2.0","result":{"context":{"slot":1},"value":5},"id":"1"})", another},
      {R"({"jsonrpc":"2.0","result":{"context":{"slot":1},"value":5}})", another},
      {R"({"jsonrpc":"2.0","result":{"context":{"slot":1},"value":5},"id":1.0e300})", another},
      {R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"x"},"id":123456789})", another},
      // A request the node could not read is answered with a null id.
      {R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})",
       "RPC response error -32700: Parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    h.fake.push("getBalance", RpcReply::http(200, c.body));
    auto r = h.client.get_balance(kOwner);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(h.client.get_balance(kOwner), 0u);  // the fake's own answers carry the request's id
}

// A peer's text reaches a message cut to a readable length, at a character boundary.
TEST(RpcClient, CutsLongPeerTexts) {
  Harness h;
  // A two-byte UTF-8 character followed by 5 MiB of 'x'.
  const std::string huge = "\xC3\xA9" + std::string(5 << 20, 'x');
  h.fake.push("getBalance", RpcReply::error(-32000, huge));
  auto r = h.client.get_balance(kOwner);
  ASSERT_FALSE(r.has_value());
  const std::string prefix = "RPC response error -32000: ";
  ASSERT_EQ(r.error().message.rfind(prefix, 0), 0u);
  // The peer text is kept to 500 bytes, the 2-byte character plus 498 'x', and an ellipsis is
  // appended.
  EXPECT_EQ(r.error().message, prefix + "\xC3\xA9" + std::string(498, 'x') + "\u2026");

  // Cut before a character that would not fit whole.
  h.fake.push("getBalance", RpcReply::error(-32000, std::string(499, 'y') + "\xC3\xA9" + huge));
  // 499 'y' bytes leave one byte of the 500, too few for the two-byte character, so the cut falls
  // before it rather than splitting it.
  r = h.client.get_balance(kOwner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, prefix + std::string(499, 'y') + "\u2026");

  // A long result text, not only an error message, is cut too: the health failure stays under 600
  // bytes for an answer over 5 MiB.
  h.fake.push("getHealth", RpcReply::ok(Json(huge)));
  auto health = h.client.get_health();
  ASSERT_FALSE(health.has_value());
  EXPECT_LT(health.error().message.size(), 600u);
}

TEST(RpcClient, ErrorTextsNeverQuoteTheEndpoint) {
  FakeRpc fake;
  // The query carries a secret-looking key; no message, whether for an HTTP status, a dropped
  // connection, an RPC error or a failed connect, may contain it.
  const std::string url = fake.url() + "?api-key=SECRET42";
  fake.push("getBalance", RpcReply::http(500));
  fake.push("getBalance", RpcReply::closed());
  fake.push("getBalance", RpcReply::error(-32000, "failure"));
  const RpcClient client(url, 2s);
  for (int i = 0; i < 3; ++i) {
    auto r = client.get_balance(kOwner);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message.find("SECRET42"), std::string::npos) << r.error().message;
  }
  // The connection to port 1 on loopback is expected to fail, which gives a Transport error.
  auto r = RpcClient("http://127.0.0.1:1/?api-key=SECRET42", 2s).get_balance(kOwner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Transport);
  EXPECT_EQ(r.error().message.find("SECRET42"), std::string::npos) << r.error().message;
  // A non-HTTP scheme is reported as a Transport error too.
  EXPECT_EQ(RpcClient("ftp://127.0.0.1/", 2s).get_balance(kOwner).error().kind, ErrorKind::Transport);
}

TEST(RpcClient, SpeaksHttpsWithTheGivenTrustAnchor) {
  FakeRpc fake(FakeRpc::Options{.tls = true});
  // With the fake's CA file the handshake succeeds; the client below has none, uses the system
  // store, and fails at the transport level.
  auto trusted = RpcClient(fake.url(), RpcClientOptions{.ca_file = fake.ca_file()}).get_health();
  EXPECT_TRUE(trusted.has_value()) << trusted.error().message;
  auto untrusted = RpcClient(fake.url(), 5s).get_health();
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind, ErrorKind::Transport);
}

// An endpoint that drops every connection once it has read the request.
RpcReply unreachable(const Json&) { return RpcReply::closed(); }

// Statuses as a node reports a transaction on its way to finalization.
Json status(std::optional<std::uint64_t> confirmations, const char* level, Json err = nullptr) {
  // A null err gives status {"Ok": null} and any other err {"Err": err}; std::nullopt
  // confirmations becomes a JSON null, as the finalized cases use.
  return {{"slot", 7},
          {"confirmations", confirmations ? Json(*confirmations) : Json()},
          {"err", err},
          {"status", err.is_null() ? Json{{"Ok", nullptr}} : Json{{"Err", err}}},
          {"confirmationStatus", level}};
}

TEST(RpcClient, ConfirmsAtFinalized) {
  Harness h(RpcClientOptions{.confirm_poll_interval = 10ms});
  const Keypair payer = Keypair::generate();
  const Transaction tx = signed_transfer(payer, h.fake.blockhash());
  // Three queued polls, unseen, processed and confirmed, all short of finalized; the fourth poll
  // gets the fake's default answer.
  h.fake.push("getSignatureStatuses", FakeRpc::with_context(Json::array({nullptr})));
  h.fake.push("getSignatureStatuses", FakeRpc::with_context(Json::array({status(0, "processed")})));
  h.fake.push("getSignatureStatuses", FakeRpc::with_context(Json::array({status(12, "confirmed")})));
  auto sig = h.client.send_and_confirm_transaction(tx);
  ASSERT_TRUE(sig.has_value()) << sig.error().message;
  EXPECT_EQ(*sig, tx.signature());
  EXPECT_EQ(h.fake.count("sendTransaction"), 1u);
  // Four polls but only one blockhash check, because only the first, unseen, poll leads to
  // isBlockhashValid.
  EXPECT_EQ(h.fake.count("getSignatureStatuses"), 4u);
  EXPECT_EQ(h.fake.count("isBlockhashValid"), 1u);  // a transaction seen no longer needs its blockhash
  // The blockhash is checked at processed even though the client confirms at finalized.
  EXPECT_EQ(h.last_params("isBlockhashValid"),
            R"([")" + h.fake.blockhash().to_base58() + R"(",{"commitment":"processed"}])");
  // One wait of the poll interval between each pair of consecutive polls: four polls, three waits.
  EXPECT_EQ(h.sleeps, (std::vector<std::chrono::milliseconds>(3, 10ms)));
  ASSERT_EQ(h.fake.sent_transactions().size(), 1u);
  EXPECT_EQ(h.fake.sent_transactions()[0], tx);

  // A confirmed commitment stops as soon as the node says confirmed.
  RpcClient confirmed(h.fake.url(),
                      RpcClientOptions{.commitment = Commitment::Confirmed, .confirm_poll_interval = 1ms});
  // Resets the recorded calls so the count below covers only the confirmed client; the same
  // transaction goes to the fake again.
  h.fake.clear_calls();
  h.fake.push("getSignatureStatuses", FakeRpc::with_context(Json::array({status(0, "processed")})));
  h.fake.push("getSignatureStatuses", FakeRpc::with_context(Json::array({status(1, "confirmed")})));
  ASSERT_TRUE(confirmed.send_and_confirm_transaction(tx).has_value());
  // The loop stops at the second poll, the first whose confirmationStatus is confirmed.
  EXPECT_EQ(h.fake.count("getSignatureStatuses"), 2u);
}

TEST(RpcClient, SendAndConfirmFailures) {
  const Json custom17 = {{"InstructionError", Json::array({1, {{"Custom", 17}}})}};
  struct Case {
    const char* name;
    std::function<void(FakeRpc&)> script;
    ErrorKind kind;
    std::string message;  // "" = not checked
    std::size_t status_polls;
  };
  // A signature differing from the transaction's first, and text that does not parse as a
  // signature, both end as SignatureMismatch; a send error ends the call with no poll.
  const Case cases[] = {
      {"mismatched signature",
       [](FakeRpc& f) { f.push("sendTransaction", Json(Signature(Signature::Bytes{9}).to_base58())); },
       ErrorKind::SignatureMismatch, "", 0},
      {"not a signature", [](FakeRpc& f) { f.push("sendTransaction", Json("nonsense")); }, ErrorKind::SignatureMismatch,
       "", 0},
      {"send refused",
       [](FakeRpc& f) {
         f.push("sendTransaction", RpcReply::error(-32002, "Transaction simulation failed: Blockhash not found"));
       },
       ErrorKind::RpcResponse, "RPC response error -32002: Transaction simulation failed: Blockhash not found", 0},
      {"landed with an error",
       [&](FakeRpc& f) {
         f.push("getSignatureStatuses",
                FakeRpc::with_context(Json::array({status(std::nullopt, "finalized", custom17)})));
       },
       ErrorKind::TransactionFailed, "Error processing Instruction 1: custom program error: 0x11", 1},
      {"expired blockhash",
       [](FakeRpc& f) {
         // Polls one and two are unseen and followed by checks answering valid then invalid; the
         // loop polls once more, still unseen, and returns Unconfirmed.
         f.push("getSignatureStatuses", FakeRpc::with_context(Json::array({nullptr})), 3);
         f.push("isBlockhashValid", FakeRpc::with_context(true));
         f.push("isBlockhashValid", FakeRpc::with_context(false));
       },
       ErrorKind::Unconfirmed,
       "unable to confirm transaction. This can happen in situations such as transaction expiration and insufficient "
       "fee-payer funds",
       3},  // the last poll after the blockhash expired
      {"never finalized",
       [](FakeRpc& f) {
         // Every poll says confirmed while the client wants finalized, so only the 100 ms deadline
         // ends the loop.
         f.on_result("getSignatureStatuses", FakeRpc::with_context(Json::array({status(3, "confirmed")})));
       },
       ErrorKind::OutcomeUnknown, "", 0},
      {"endpoint gone after the send", [](FakeRpc& f) { f.on("getSignatureStatuses", unreachable); },
       ErrorKind::OutcomeUnknown, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRpc fake;
    c.script(fake);
    // Only the cases that never finalize meet the deadline; the others must end before it.
    const bool waits = c.kind == ErrorKind::OutcomeUnknown;
    const auto deadline = waits ? 100ms : 20s;
    // These clients sleep for real; the 2 ms interval keeps the polling runs short.
    const RpcClient client(fake.url(), RpcClientOptions{.confirm_poll_interval = 2ms, .confirm_deadline = deadline});
    const Keypair payer = Keypair::generate();
    auto r = client.send_and_confirm_transaction(signed_transfer(payer, fake.blockhash()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
    // A zero count skips the check, because deadline cases poll a timing-dependent number of
    // times.
    if (c.status_polls > 0) {
      EXPECT_EQ(fake.count("getSignatureStatuses"), c.status_polls);
    }
    // The send is never repeated, whether it was refused, landed with an error, expired, or hit
    // the deadline.
    EXPECT_EQ(fake.count("sendTransaction"), 1u);  // never sent again
  }
}

// A send whose answer is lost is looked for by its signature: the answer is what the chain did.
TEST(RpcClient, LostSendAnswersEndAsTheChainDecided) {
  const Json custom1 = {{"InstructionError", Json::array({0, {{"Custom", 1}}})}};
  const Json unseen = FakeRpc::with_context(Json::array({nullptr}));
  // The default sendTransaction keeps the transaction, and the default statuses then call it finalized.
  auto wrap_send = [](FakeRpc& f, std::function<RpcReply(RpcReply)> answer) {
    // The previous handler is captured before on replaces it, so every send still runs it and
    // answer only reshapes its reply by delaying, dropping or replacing it.
    f.on("sendTransaction", [keep = f.handler("sendTransaction"), answer](const Json& p) { return answer(keep(p)); });
  };
  // "{sig}" is replaced by the transaction's base58 signature before comparing.
  const std::string expired = "transaction {sig} expired before it landed; nothing was executed";
  const std::string unknown =
      "transaction {sig} may still land: the endpoint could not be reached to confirm it; check its status before "
      "sending again";
  // The 300 ms deadline appears as 0 seconds in this text.
  const std::string stalled =
      "transaction {sig} may still land: it was not confirmed in 0 seconds and its blockhash is still valid; check "
      "its status before sending again";
  struct Case {
    const char* name;
    std::function<void(FakeRpc&)> script;
    std::optional<ErrorKind> kind;  // none: confirmed
    std::string message;
  };
  const Case cases[] = {
      {"answered after the client gave up",
       [&](FakeRpc& f) { wrap_send(f, [](RpcReply r) { return std::move(r).after(2s); }); },
       {},
       ""},
      {"never answered, seen a while later",
       [&](FakeRpc& f) {
         // The send answer would take 60 s, past the 250 ms request timeout, so it counts as lost;
         // two unseen polls, then the default answer confirms.
         wrap_send(f, [](RpcReply) { return RpcReply::ok("never").after(60s); });
         f.push("getSignatureStatuses", unseen, 2);
       },
       {},
       ""},
      {"never answered and expired unseen",
       [&](FakeRpc& f) {
         // The send is lost; the blockhash check is valid once, then invalid for all later checks,
         // and the status never appears, so the call ends Unconfirmed with the expired text.
         f.push("sendTransaction", RpcReply::ok("never").after(60s));
         f.push("isBlockhashValid", FakeRpc::with_context(true));
         f.set_blockhash_valid(false);
       },
       ErrorKind::Unconfirmed, expired},
      {"connection dropped once the request was read",
       [&](FakeRpc& f) { wrap_send(f, [](RpcReply) { return RpcReply::closed(); }); },
       {},
       ""},
      {"dropped, and it landed with an error",
       [&](FakeRpc& f) {
         wrap_send(f, [](RpcReply) { return RpcReply::closed(); });
         // The cause after the dash appears because the client knows the program id of instruction
         // 0; describe_transaction_error without programs gives only the part before it.
         f.on_result("getSignatureStatuses",
                     FakeRpc::with_context(Json::array({status(std::nullopt, "finalized", custom1)})));
       },
       ErrorKind::TransactionFailed,
       "Error processing Instruction 0: custom program error: 0x1 \u2014 insufficient lamports: the account has too "
       "little SOL for the operation (System ResultWithNegativeLamports)"},
      {"dropped and never landed",
       [&](FakeRpc& f) {
         f.push("sendTransaction", RpcReply::closed());
         f.set_blockhash_valid(false);
       },
       ErrorKind::Unconfirmed, expired},
      {"gateway timeout, then the endpoint stays away",
       [&](FakeRpc& f) {
         // A 504 on the send counts as a lost answer, so the client polls by signature; every poll
         // connection then drops until the 300 ms deadline.
         f.push("sendTransaction", RpcReply::http(504));
         f.on("getSignatureStatuses", unreachable);
       },
       ErrorKind::OutcomeUnknown, unknown},
      {"answered, then polls fail a while",
       [&](FakeRpc& f) {
         // A 503, a dropped connection and a poll slower than the 250 ms timeout are each waited
         // out; the fourth poll's default answer confirms.
         f.push("getSignatureStatuses", RpcReply::http(503));
         f.push("getSignatureStatuses", RpcReply::closed());
         f.push("getSignatureStatuses", RpcReply::ok(FakeRpc::with_context(1)).after(2s));
       },
       {},
       ""},
      {"the node had it already",
       [&](FakeRpc& f) {
         // A preflight refusal saying the transaction was already processed counts as sent, and
         // confirmation proceeds by signature.
         wrap_send(f, [](RpcReply) {
           return RpcReply::error(-32002, "Transaction simulation failed: This transaction has already been processed",
                                  Json{{"err", "AlreadyProcessed"}, {"logs", Json::array()}});
         });
       },
       {},
       ""},
      {"a chain that makes no blocks: unseen while its blockhash stays valid",
       [&](FakeRpc& f) { f.on_result("getSignatureStatuses", unseen); }, ErrorKind::OutcomeUnknown, stalled},
      {"seen at processed while its blockhash expired",
       [&](FakeRpc& f) {
         // A transaction seen at processed is kept polling after its blockhash expires; after two
         // processed answers the default one finalizes it.
         f.set_blockhash_valid(false);
         f.push("getSignatureStatuses", FakeRpc::with_context(Json::array({status(0, "processed")})), 2);
       },
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRpc fake;
    c.script(fake);
    const auto deadline = c.kind == ErrorKind::OutcomeUnknown ? 300ms : 20s;
    // The text names the deadline in whole seconds.
    if (c.message == stalled) {
      ASSERT_LT(deadline, 1s);
    }
    // The 250 ms timeout turns the 2 s and 60 s send delays above into lost answers.
    const RpcClient client(
        fake.url(), RpcClientOptions{.timeout = 250ms, .confirm_poll_interval = 5ms, .confirm_deadline = deadline});
    const Keypair payer = Keypair::generate();
    const Transaction tx = signed_transfer(payer, fake.blockhash());
    auto r = client.send_and_confirm_transaction(tx);
    if (!c.kind) {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(*r, tx.signature());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, *c.kind) << r.error().message;
      std::string message = c.message;
      if (auto at = message.find("{sig}"); at != std::string::npos) message.replace(at, 5, tx.signature().to_base58());
      EXPECT_EQ(r.error().message, message);
    }
    EXPECT_EQ(fake.count("sendTransaction"), 1u);  // never sent again
  }

  // A refusal, or a request that never left, fails at once with nothing looked up.
  FakeRpc fake;
  // With zero retries the 429 is final; a refused send is not looked up, so no status poll
  // happens.
  fake.push("sendTransaction", RpcReply::too_many_requests());
  const RpcClient limited(fake.url(), RpcClientOptions{.confirm_deadline = 20s, .rate_limit_retries = 0});
  const Keypair payer = Keypair::generate();
  auto refused = limited.send_and_confirm_transaction(signed_transfer(payer, fake.blockhash()));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::HttpStatus);
  EXPECT_EQ(fake.count("getSignatureStatuses"), 0u);
  // The connection is expected to fail before the request leaves, so the error is marked unsent.
  const RpcClient nowhere("http://127.0.0.1:1/", RpcClientOptions{.confirm_deadline = 20s});
  auto unsent = nowhere.send_and_confirm_transaction(signed_transfer(payer, fake.blockhash()));
  ASSERT_FALSE(unsent.has_value());
  EXPECT_EQ(unsent.error().kind, ErrorKind::Transport);
  EXPECT_TRUE(unsent.error().unsent);
}

// Answers each request with what `reply` makes of its parsed body.
struct ScriptedTransport final : http::Transport {
  // Set before the transport is shared with a client; receives the parsed request body.
  std::function<http::Response(const Json&)> reply;
  std::expected<http::Response, http::Error> send(const http::Request& request) const override {
    // The body must be valid JSON, since the parse result is dereferenced without a check.
    return reply(*json::parse(request.body));
  }
};

// Every request goes to the scripted transport, so the URL never reaches the network.
RpcClient scripted_client(std::function<http::Response(const Json&)> reply) {
  auto transport = std::make_shared<ScriptedTransport>();
  transport->reply = std::move(reply);
  return RpcClient("http://127.0.0.1:9/", RpcClientOptions{.transport = transport});
}

// A 200 response with no headers and the JSON text as its body.
http::Response json_response(const Json& body) { return {200, {}, json::dump(body)}; }

// A batch's answers are matched to its calls by id, in whatever order they come; a call left
// unanswered, or answered with an error, fails alone; a batch the node cannot take fails whole.
TEST(RpcClient, BatchesMatchAnswersByIdAndFailCallByCall) {
  // Two calls have null params, so their sent objects must omit the member.
  const std::vector<BatchCall> calls = {{"getBalance", Json::array({kOwner.to_base58()})},
                                        {"getHealth", nullptr},
                                        {"getBalance", Json::array({kMint.to_base58()})},
                                        {"getSlot", nullptr}};
  Json sent;
  const RpcClient client = scripted_client([&](const Json& body) {
    sent = body;
    Json answers = Json::array();
    // Backwards; the third gets an error, the fourth no answer at all.
    for (std::size_t i = body.size() - 1; i-- > 0;) {
      const Json& id = body[i]["id"];
      if (i == 2)
        answers.push_back(
            {{"jsonrpc", "2.0"}, {"error", {{"code", -32005}, {"message", "Node is behind"}}}, {"id", id}});
      else
        answers.push_back({{"jsonrpc", "2.0"}, {"result", i == 1 ? Json("ok") : FakeRpc::with_context(7)}, {"id", id}});
    }
    return json_response(answers);
  });
  auto answers = client.call_batch(calls);
  ASSERT_TRUE(answers) << answers.error().text();
  ASSERT_EQ(sent.size(), 4u);
  // getHealth's object holds exactly jsonrpc, id and method.
  EXPECT_EQ(sent[1], (Json{{"jsonrpc", "2.0"}, {"id", sent[1]["id"]}, {"method", "getHealth"}}));
  EXPECT_EQ(sent[0]["params"], calls[0].params);
  ASSERT_EQ(answers->size(), 4u);
  // Answers come back in call order although the transport sent them reversed.
  EXPECT_EQ((*answers)[0].value(), FakeRpc::with_context(7));
  EXPECT_EQ((*answers)[1].value(), Json("ok"));
  EXPECT_EQ((*answers)[2].error().text(), "RPC response error -32005: Node is behind");
  EXPECT_EQ((*answers)[3].error().text(), "invalid RPC response: no answer to a call of the batch");

  struct Case {
    const char* name;
    http::Response response;
    std::string error;
    bool refused;
  };
  // A batch-level -32600 with a null id and an HTTP 413 count as refused_request, so the same
  // reads may still be asked one by one; a 503 and a single object do not.
  const Case cases[] = {
      {"no batches",
       json_response(
           {{"jsonrpc", "2.0"}, {"error", {{"code", -32600}, {"message", "Invalid request"}}}, {"id", nullptr}}),
       "RPC response error -32600: Invalid request", true},
      {"too large", {413, {}, ""}, "HTTP status client error (413 Payload Too Large)", true},
      {"server down", {503, {}, ""}, "HTTP status server error (503 Service Unavailable)", false},
      {"one object", json_response({{"jsonrpc", "2.0"}, {"result", 1}, {"id", 1}}),
       "invalid RPC response: batch answered by one object", false},
  };
  for (const auto& c : cases) {
    const RpcClient failing = scripted_client([&](const Json&) { return c.response; });
    auto whole = failing.call_batch(calls);
    ASSERT_FALSE(whole) << c.name;
    EXPECT_EQ(whole.error().text(), c.error) << c.name;
    EXPECT_EQ(refused_request(whole.error()), c.refused) << c.name;
  }
  // An empty batch succeeds with no answers.
  EXPECT_TRUE(client.call_batch({})->empty());
}

TEST(RpcClient, BalancesOfManyKeysInOneCall) {
  Harness h;
  // Only the first key has an account; the null for the second maps to balance 0.
  h.fake.on_result("getMultipleAccounts", FakeRpc::with_context(Json::array({{{"lamports", 5},
                                                                              {"data", {"", "base64"}},
                                                                              {"owner", kToken.to_base58()},
                                                                              {"executable", false},
                                                                              {"rentEpoch", 0},
                                                                              {"space", 0}},
                                                                             nullptr})));
  const std::vector<Pubkey> keys = {kOwner, kMint};
  auto balances = h.client.get_balances(keys);
  ASSERT_TRUE(balances) << balances.error().text();
  EXPECT_EQ(*balances, (std::vector<std::uint64_t>{5, 0}));
  // A zero-length dataSlice asks for no account data, only lamports.
  EXPECT_EQ(
      h.last_params("getMultipleAccounts"),
      json::dump(Json::array(
          {Json::array({kOwner.to_base58(), kMint.to_base58()}),
           {{"encoding", "base64"}, {"dataSlice", {{"offset", 0}, {"length", 0}}}, {"commitment", "finalized"}}})));
  // One account short of the keys is not an answer to them.
  h.fake.on_result("getMultipleAccounts", FakeRpc::with_context(Json::array({nullptr})));
  // One account for two keys is refused instead of being padded with zeros.
  EXPECT_EQ(h.client.get_balances(keys).error().text(), "invalid RPC response: accounts are not a list of one per key");
  EXPECT_TRUE(h.client.get_balances({})->empty());
}

TEST(RpcClient, DescribesTransactionErrors) {
  // Custom codes print in hex, 255 as 0xff; an InsufficientFundsForRent reads account_index; an
  // unknown shape falls back to its compact JSON text.
  const std::pair<Json, std::string> cases[] = {
      {Json("AccountNotFound"), "Attempt to debit an account but found no record of a prior credit."},
      {Json("InsufficientFundsForFee"), "Insufficient funds for fee"},
      {Json{{"InstructionError", Json::array({0, "InvalidAccountData"})}},
       "Error processing Instruction 0: InvalidAccountData"},
      {Json{{"InstructionError", Json::array({2, {{"Custom", 255}}})}},
       "Error processing Instruction 2: custom program error: 0xff"},
      {Json{{"InsufficientFundsForRent", {{"account_index", 2}}}},
       "Transaction results in an account (2) with insufficient funds for rent"},
      {Json{{"Unknown", 1}}, R"({"Unknown":1})"},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(describe_transaction_error(err), text);
}

// Against the local VM: real signature checks, blockhashes, fees and rent.
std::vector<std::uint8_t> system_transfer_data(std::uint64_t lamports) {
  // The 4 bytes 2,0,0,0, then the lamports lowest byte first; for 150000 (0x249F0) that is F0 49
  // 02 00 00 00 00 00.
  std::vector<std::uint8_t> data = {2, 0, 0, 0};
  for (int i = 0; i < 8; ++i) data.push_back(static_cast<std::uint8_t>(lamports >> (8 * i)));
  return data;
}

Instruction system_transfer(const Pubkey& from, const Pubkey& to, std::uint64_t lamports) {
  return {Pubkey{}, {{from, true, true}, {to, false, true}}, system_transfer_data(lamports)};
}

TEST(RpcClientLiteSvm, SolTransferMovesTheBalances) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  const RpcClient client = peer.client();
  const Keypair sender = Keypair::generate();
  const Pubkey recipient = Keypair::generate().pubkey(), fee_receiver = Keypair::generate().pubkey();
  ASSERT_EQ(peer.airdrop(sender.pubkey(), 5'000'000'000), 5'000'000'000u);
  const std::uint64_t rent = peer.rent_exempt_minimum(0);
  // fee_receiver is funded with the rent-exempt minimum for zero bytes before it receives the
  // 150000.
  peer.airdrop(fee_receiver, rent);

  auto blockhash = client.get_latest_blockhash();
  ASSERT_TRUE(blockhash.has_value()) << blockhash.error().message;
  const std::vector<Instruction> ixs = {system_transfer(sender.pubkey(), recipient, 999'850'000),
                                        system_transfer(sender.pubkey(), fee_receiver, 150'000)};
  const Keypair* signers[] = {&sender};
  auto tx = Transaction::new_signed_with_payer(ixs, sender.pubkey(), signers, blockhash->blockhash);
  ASSERT_TRUE(tx.has_value());
  auto sig = client.send_and_confirm_transaction(*tx);
  ASSERT_TRUE(sig.has_value()) << sig.error().message;
  EXPECT_EQ(*sig, tx->signature());

  EXPECT_EQ(peer.balance(recipient), 999'850'000u);
  EXPECT_EQ(peer.balance(fee_receiver), rent + 150'000);
  // 999850000 + 150000 = 1000000000 lamports leave the sender, and the fee comes out beside them.
  EXPECT_EQ(peer.balance(sender.pubkey()), 5'000'000'000u - 1'000'000'000u - 5000u);  // one signature's fee
  auto statuses = client.get_signature_statuses(std::span(&*sig, 1));
  ASSERT_TRUE(statuses.has_value());
  ASSERT_TRUE((*statuses)[0].has_value());
  EXPECT_TRUE((*statuses)[0]->satisfies(Commitment::Finalized));

  // The same bytes again count as already sent, and nothing moves twice.
  auto again = client.send_and_confirm_transaction(*tx);
  // The second send is answered as already processed, which counts as sent, and confirmation by
  // signature finds it, returning the same signature.
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, *sig);
  EXPECT_EQ(peer.balance(recipient), 999'850'000u);
}

TEST(RpcClientLiteSvm, RefusedTransactionsAreErrors) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  const RpcClient client = peer.client();
  const Keypair sender = Keypair::generate();
  const Pubkey recipient = Keypair::generate().pubkey();
  peer.airdrop(sender.pubkey(), 2'000'000'000);
  const Keypair* signers[] = {&sender};
  const Hash old = peer.latest_blockhash();

  struct Case {
    const char* name;
    Transaction tx;
    std::string message;
  };
  const Instruction pay = system_transfer(sender.pubkey(), recipient, 1'000'000'000);
  const Instruction overdraw = system_transfer(sender.pubkey(), recipient, 3'000'000'000);
  // The signature is replaced by another key's signature over the same message bytes, so only the
  // signature check can refuse it.
  Transaction forged = *Transaction::new_signed_with_payer(std::span(&pay, 1), sender.pubkey(), signers, old);
  forged.signatures[0] = Keypair::generate().sign(forged.message.serialize());
  // Transfers 3e9 lamports from an account holding 2e9.
  Transaction poor = *Transaction::new_signed_with_payer(std::span(&overdraw, 1), sender.pubkey(), signers, old);
  // Signed with the same blockhash, but sent only after it expires below.
  Transaction stale = *Transaction::new_signed_with_payer(std::span(&pay, 1), sender.pubkey(), signers, old);

  const Case before_expiry[] = {
      {"forged signature", forged, "Transaction did not pass signature verification"},
      {"overdraw", poor, "Error processing Instruction 0: custom program error: 0x1"},
  };
  for (const auto& c : before_expiry) {
    SCOPED_TRACE(c.name);
    auto r = client.send_and_confirm_transaction(c.tx);
    ASSERT_FALSE(r.has_value());
    // Preflight refusals surface as RpcResponse errors from the send, before any poll.
    EXPECT_EQ(r.error().kind, ErrorKind::RpcResponse);
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
  // The refused transaction has no status: it never landed.
  EXPECT_FALSE(client.get_signature_statuses(std::span(&poor.signatures[0], 1))->front().has_value());
  // A transaction refused at preflight never landed: sending it again meets the same check.
  auto again = client.send_and_confirm_transaction(poor);
  ASSERT_FALSE(again.has_value());
  // The refusal again carries the node's three log lines.
  EXPECT_EQ(again.error().logs.size(), 3u) << again.error().message;

  EXPECT_TRUE(*client.is_blockhash_valid(old, Commitment::Processed));
  peer.expire_blockhash();
  // expire_blockhash makes the old blockhash invalid at processed.
  EXPECT_FALSE(*client.is_blockhash_valid(old, Commitment::Processed));
  auto r = client.send_and_confirm_transaction(stale);
  ASSERT_FALSE(r.has_value());
  // The stale send is refused at preflight, and neither balance moves.
  EXPECT_NE(r.error().message.find("Blockhash not found"), std::string::npos) << r.error().message;
  EXPECT_EQ(peer.balance(recipient), 0u);
  EXPECT_EQ(peer.balance(sender.pubkey()), 2'000'000'000u);
}

TEST(RpcClientLiteSvm, ReadsRealAccountsInBothEncodings) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  const RpcClient client = peer.client();
  auto zstd_account = client.get_account(kToken);  // the client asks for base64+zstd
  ASSERT_TRUE(zstd_account.has_value()) << zstd_account.error().message;
  EXPECT_TRUE(zstd_account->executable);
  auto plain = client.call("getAccountInfo", Json::array({kToken.to_base58(), {{"encoding", "base64"}}}));
  ASSERT_TRUE(plain.has_value());
  // The decoded zstd data, encoded again as base64, must equal the node's plain base64 text.
  EXPECT_EQ(encoding::base64_encode(zstd_account->data), (*plain)["value"]["data"][0]);
  EXPECT_EQ(client.get_account(Keypair::generate().pubkey()).error().kind, ErrorKind::AccountNotFound);
  EXPECT_TRUE(client.get_health().has_value());
  // A key without an account has balance 0, not an error.
  EXPECT_EQ(client.get_balance(Keypair::generate().pubkey()), 0u);
}

}  // namespace
}  // namespace halvek::solana
