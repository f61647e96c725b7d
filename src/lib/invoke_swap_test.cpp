// The swap and quote commands through the windowless driver, sent to a fake HTTPS service by
// --swap-host and trusting only its CA by --ca-file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/solana/keypair.hpp"
#include "support/driver_batch.hpp"
#include "support/fake_https.hpp"
#include "support/recording_app.hpp"

namespace halvek {
namespace {

using testing::FakeHttps;
using testing::ScriptedReply;

// Each answer line of one driver run over `requests`, event lines left out.
std::vector<Json> run_driver(const std::filesystem::path& store, const std::vector<Json>& requests,
                             const std::string& options) {
  // run_driver_lines gives every line the driver printed. Lines with an "event" key are progress
  // events and are dropped, which leaves one answer per request in request order.
  std::vector<Json> answers;
  for (auto& line : testing::run_driver_lines(store, requests, options))
    if (!line.contains("event")) answers.push_back(std::move(line));
  return answers;
}

// This is the request shape the driver reads, {"cmd": name, "args": object}; args default to an
// empty object.
Json call(const std::string& cmd, Json args = Json::object()) { return Json{{"cmd", cmd}, {"args", std::move(args)}}; }

Json quote(std::uint64_t lamports) { return call("get_sol_to_usdc_quote_cmd", {{"amountLamports", lamports}}); }

// These are the two answer shapes, compared whole with operator== in the tests.
Json ok(Json value) { return Json{{"ok", std::move(value)}}; }
Json err(const std::string& text) { return Json{{"err", text}}; }

class SwapThroughDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each route gets a fixed reply. The order reply carries an extra "other" field, and the
    // execute reply lists error before signature, so the tests can check how answers are reshaped.
    fake.on("GET", "/swap/v1/quote", ScriptedReply::json(200, R"({"outAmount":"1234567"})"));
    fake.on("GET", "/ultra/v1/order", ScriptedReply::json(200, R"({"mode":"ultra","errorCode":-1,"other":true})"));
    fake.on("POST", "/ultra/v1/execute",
            ScriptedReply::json(200, R"({"status":"Failed","error":"expired","signature":null})"));
    // The store config puts the database in the temp dir, so successive driver runs in one test
    // share one database.
    std::ofstream(store.path() / "store.json") << json::dump(Json{{"db_path", (store.path() / "swap.db").string()}});
  }
  // The fake's origin becomes the swap host, and its own CA file is the only authority the driver
  // trusts.
  std::string options() const { return "--swap-host " + fake.origin() + " --ca-file " + fake.ca_file(); }

  FakeHttps fake;
  testing::TempDir store;
};

TEST_F(SwapThroughDriver, QuoteAndOrder) {
  const auto answers = run_driver(store.path(),
                                  {quote(1'000'000'000), quote(0),
                                   call("ultra_get_order", {{"walletPubkey", " W "},
                                                            {"inputMint", "So1"},
                                                            {"outputMint", "E P~"},
                                                            {"amount", 7},
                                                            {"slippageBps", 50}})},
                                  options());
  // quote(0) is refused inside the driver, which gives three answers but only two requests below.
  ASSERT_EQ(answers.size(), 3u);
  // The outAmount "1234567" is divided by 1,000,000, which gives 1.234567.
  EXPECT_EQ(answers[0], ok(1.234567));
  EXPECT_EQ(answers[1], err("amount_lamports must be > 0"));
  ASSERT_TRUE(answers[2].contains("ok")) << json::dump(answers[2]);
  const Json& order = answers[2]["ok"];
  // The order answer is rebuilt from a fixed set of 35 fields. Fields the reply lacks, like
  // inputMint, come out null, the unknown "other" is dropped, and mode comes first.
  EXPECT_EQ(order.size(), 35u);
  EXPECT_EQ(order["mode"], "ultra");
  EXPECT_EQ(order["errorCode"], -1);
  EXPECT_TRUE(order["inputMint"].is_null());
  EXPECT_EQ(order.begin().key(), "mode");
  EXPECT_FALSE(order.contains("other"));

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The quote request names both mints itself and always adds slippageBps=50 and
  // restrictIntermediateTokens=true. Only the amount comes from the caller.
  EXPECT_EQ(requests[0].target,
            "/swap/v1/quote?inputMint=So11111111111111111111111111111111111111112"
            "&outputMint=EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v&amount=1000000000"
            "&slippageBps=50&restrictIntermediateTokens=true");
  // The wallet " W " is trimmed to W. The other values are form-encoded, so the space in "E P~"
  // becomes + and ~ becomes %7E.
  EXPECT_EQ(requests[1].target, "/ultra/v1/order?wallet=W&inputMint=So1&outputMint=E+P%7E&amount=7&slippageBps=50");
}

TEST_F(SwapThroughDriver, ExecuteOrder) {
  const auto keypair = solana::Keypair::generate();
  // Each run_driver call is a fresh driver process on the same store. The database is created once
  // here, and each later run must unseal again before using wallets.
  const auto setup =
      run_driver(store.path(),
                 {call("db_init_with_encryption_key_cmd", {{"encryptionKey", "k"}, {"cluster", "devnet"}}),
                  call("unseal_database_with_encryption_key", {{"encryptionKey", "k"}}),
                  call("wallet_box_create", {{"title", "box"}, {"description", ""}})},
                 options());
  ASSERT_EQ(setup.size(), 3u);
  ASSERT_TRUE(setup[2].contains("ok")) << json::dump(setup[2]);
  const std::string box_id = setup[2]["ok"]["id"];

  const auto wallets =
      run_driver(store.path(),
                 {call("unseal_database_with_encryption_key", {{"encryptionKey", "k"}}),
                  call("wallet_import_with_secret", {{"boxId", box_id},
                                                     {"title", "signer"},
                                                     {"description", ""},
                                                     {"base58Secret", keypair.to_base58().reveal()}}),
                  call("wallet_create_watch_only", {{"boxId", box_id},
                                                    {"title", "watch"},
                                                    {"description", ""},
                                                    {"publicKey", solana::Keypair::generate().pubkey().to_base58()}})},
                 options());
  ASSERT_EQ(wallets.size(), 3u);
  ASSERT_TRUE(wallets[1].contains("ok") && wallets[2].contains("ok"))
      << json::dump(wallets[1]) << json::dump(wallets[2]);
  const std::string signer = wallets[1]["ok"]["id"];
  const std::string watch = wallets[2]["ok"]["id"];

  // The spaces around AQID show that the transaction text is trimmed before it is sent.
  const auto execute = [](const std::string& id) {
    return call("ultra_execute_order", {{"walletId", id}, {"txBase64", " AQID "}, {"requestId", "r"}});
  };
  // The first execute runs before the unseal and is refused. The watch-only wallet is answered as
  // not found, and only the last execute reaches the service.
  const auto answers =
      run_driver(store.path(),
                 {execute(signer), call("unseal_database_with_encryption_key", {{"encryptionKey", "k"}}),
                  execute(watch), execute(signer)},
                 options());
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], err("This App hasn't been unsealed yet. ??????"));
  EXPECT_EQ(answers[2], err("Wallet not found: " + watch));
  // Compared as dumped text so that key order counts: the reply listed error before signature, but
  // the answer puts signature first.
  EXPECT_EQ(json::dump(answers[3]), R"({"ok":{"status":"Failed","signature":null,"error":"expired"}})");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The body pairs the signer's public key with the trimmed transaction.
  EXPECT_EQ(requests[0].body, R"({"publicKey":")" + keypair.pubkey().to_base58() + R"(","transaction":"AQID"})");
}

TEST_F(SwapThroughDriver, TrustsOnlyTheGivenAuthority) {
  // This certificate names only swap.invalid. Its own CA is trusted in that run, so only the
  // host-name check can fail.
  FakeHttps misnamed(FakeHttps::Options{.leaf_names = {"DNS:swap.invalid"}});
  misnamed.on("GET", "/swap/v1/quote", ScriptedReply::json(200, R"({"outAmount":"1"})"));
  FakeHttps other;
  const std::string refused = "quote http request failed: TLS certificate verification failed: ";
  const std::string host = " --swap-host " + fake.origin();
  // The three refusals: with no --ca-file only the system store is used, which lacks the fake's
  // CA; the other service's CA did not sign the fake's certificate; and the misnamed service's
  // certificate does not match its host.
  const std::pair<std::string, std::string> runs[] = {
      {host, "system store"},
      {host + " --ca-file " + other.ca_file(), "another CA"},
      {" --swap-host " + misnamed.origin() + " --ca-file " + misnamed.ca_file(), "wrong name"},
  };
  for (const auto& [opts, what] : runs) {
    const auto answers = run_driver(store.path(), {quote(1)}, opts);
    ASSERT_EQ(answers.size(), 1u) << what;
    ASSERT_TRUE(answers[0].contains("err")) << what << ": " << json::dump(answers[0]);
    EXPECT_TRUE(answers[0]["err"].get<std::string>().starts_with(refused)) << what << ": " << json::dump(answers[0]);
  }
  // Verification fails during the handshake, so neither service ever sees a request.
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(misnamed.request_count(), 0u);
  // The same service answers once its CA is the one trusted.
  EXPECT_EQ(run_driver(store.path(), {quote(1)}, options()), std::vector<Json>{ok(1.234567)});
}

}  // namespace
}  // namespace halvek
