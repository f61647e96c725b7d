// pool_prepare and pool_execute through the windowless driver (build/halvek-invoke) on a real
// encrypted database, against the scripted JSON-RPC peer: every event line and answer line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "domains/pool/manager.hpp"
#include "platform/json/json.hpp"
#include "platform/solana/keypair.hpp"
#include "support/driver_batch.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"

namespace halvek {
namespace {

using testing::FakeRpc;
using testing::RpcReply;

// Every output line of one driver run over `requests`.
std::vector<Json> run_driver(const std::filesystem::path& store, const std::vector<Json>& requests) {
  // Each element is one output line of the driver, parsed, in the order the driver wrote them.
  return testing::run_driver_lines(store, requests);
}

// Answer of a command whose result is empty, such as unseal or set_rpc_url_cmd.
Json answer_null() { return Json{{"ok", nullptr}}; }
Json failure(const std::string& text) { return Json{{"err", text}}; }
Json call(const std::string& cmd, Json args = Json::object()) { return Json{{"cmd", cmd}, {"args", std::move(args)}}; }
Json event(const std::string& name, Json payload) { return Json{{"event", name}, {"payload", std::move(payload)}}; }
// Payload keys are listed in sorted order; the comparisons dump both sides as text, so the shape
// must match the driver's output exactly.
Json progress(const char* stage, const std::string& message) {
  return event("pool-progress", Json{{"message", message}, {"stage", stage}});
}

// Loaded once per test process; a missing or unparsable file leaves an empty object.
const Json& vectors() {
  static const Json v = [] {
    std::ifstream in(std::string(HALVEK_SOURCE_DIR) + "/tests/pool-oracle/vectors/cpmm.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str()).value_or(Json::object());
  }();
  return v;
}

TEST(PoolThroughDriver, PrepareThenExecute) {
  FakeRpc rpc;
  // Only three addresses are answered as existing accounts, and only the first of them as
  // executable; every other address gets a null value inside the RPC context.
  rpc.on("getAccountInfo", [](const Json& params) -> RpcReply {
    const std::string address = params[0];
    const bool program = address == "DRaycpLY18LhpbydsBWbVJtxpNv9oXPgjRSfpF2bWpYb";
    if (!program && address != "9zSzfkYy6awexsHvmggeH36pfVUdDGyCcwmjT3AQPBj6" &&
        address != "3oE58BKVt8KuYkGxx8zBojugnymWmBiyafWgMrnb6eYy")
      return FakeRpc::with_context(nullptr);
    // Same minimal account for all three: one lamport, owned by the all-ones system address, empty
    // base64 data.
    return FakeRpc::with_context({{"lamports", 1},
                                  {"owner", "11111111111111111111111111111111"},
                                  {"data", {"", "base64"}},
                                  {"executable", program},
                                  {"rentEpoch", 0}});
  });
  testing::TempDir store;
  // Every driver run reads store.json from this directory, which points the database at pool.db
  // beside it.
  std::ofstream(store.path() / "store.json") << json::dump(Json{{"db_path", (store.path() / "pool.db").string()}});
  const std::string_view label = "pool-creator";
  // The seed is the SHA-256 of a fixed label, so the signer, and the owner key in the plan id, are
  // the same on every run.
  const auto seed = solana::sha256({{reinterpret_cast<const std::uint8_t*>(label.data()), label.size()}});
  const auto signer = solana::Keypair::from_seed(std::span<const std::uint8_t, 32>(seed.bytes()));
  const std::string owner = signer.pubkey().to_base58();
  // Sent first in every later run, before any command that touches the database.
  const Json unseal = call("unseal_database_with_encryption_key", {{"encryptionKey", "k"}});
  // The cluster name is appended to the fake's base URL.
  const Json point_at_fake = call("set_rpc_url_cmd", {{"url", rpc.url() + "devnet"}});

  // Three requests give three answers; the third carries the new box id.
  auto setup = run_driver(
      store.path(), {call("db_init_with_encryption_key_cmd", {{"encryptionKey", "k"}, {"cluster", "devnet"}}), unseal,
                     call("wallet_box_create", {{"title", "box"}, {"description", ""}})});
  ASSERT_EQ(setup.size(), 3u);
  const std::string box_id = setup[2]["ok"]["id"];
  // Two answers: the unseal, then the import carrying the wallet id.
  auto imported = run_driver(
      store.path(), {unseal, call("wallet_import_with_secret", {{"boxId", box_id},
                                                                {"title", "signer"},
                                                                {"description", ""},
                                                                {"base58Secret", signer.to_base58().reveal()}})});
  ASSERT_EQ(imported.size(), 2u);
  const std::string wallet_id = imported[1]["ok"]["id"];

  // Side a is the wrapped-SOL mint with raw 5, so the plan wraps 5 lamports; with pool creation
  // allowed and no initial_price, it gets create and seed steps, no init step, and a WSOL cleanup.
  Json input =
      json::parse(
          R"({"provider":"raydium_cpmm",)"
          R"("pair":{"a":{"mint":"So11111111111111111111111111111111111111112","decimals":9,"program":"classic","symbol":"SOL"},)"
          R"("b":{"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","decimals":6,"program":"classic","symbol":"USDC"}},)"
          R"("amount_a":{"ui":5e-9,"raw":5},"amount_b":{"ui":7e-6,"raw":7},)"
          R"("safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true}})")
          .value();
  input["walletId"] = wallet_id;
  // The second pool_prepare lacks every field but walletId, to check the argument error text.
  auto prepared = run_driver(store.path(), {unseal, point_at_fake, call("pool_prepare", {{"input", input}}),
                                            call("pool_prepare", {{"input", {{"walletId", wallet_id}}}})});
  // Seven lines: two null answers, three prepare events and the plan for the first pool_prepare,
  // and only the failure line for the second, which emits no events.
  ASSERT_EQ(prepared.size(), 7u) << json::dump(prepared);
  EXPECT_EQ(prepared[0], answer_null());
  EXPECT_EQ(prepared[1], answer_null());
  EXPECT_EQ(prepared[2], event("pool-prepare-progress", "starting"));
  EXPECT_EQ(prepared[3], event("pool-prepare-progress", "planning"));
  EXPECT_EQ(prepared[4], event("pool-prepare-progress", "done"));
  ASSERT_TRUE(prepared[5].contains("ok")) << json::dump(prepared[5]);
  const Json plan = prepared[5]["ok"];
  const std::string plan_id = plan["plan_id"];
  // Provider display name, then model, then owner key, as plan_id_for joins them.
  const std::string prefix = "RaydiumCpmm:cpmm:" + owner + ":";
  ASSERT_TRUE(plan_id.starts_with(prefix)) << plan_id;
  // The whole answer is the plan our planner makes at that second, written out.
  const std::int64_t seconds = std::stoll(plan_id.substr(prefix.size()));
  const pool::PoolManager at_that_time(
      [seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); });
  const auto expected_plan =
      at_that_time.build_plan_from_frontend(owner, pool::read_prepare_input(input).value()).value();
  EXPECT_EQ(json::dump(plan), json::dump(Json(expected_plan)));
  EXPECT_EQ(prepared[6], failure("invalid args `input` for command `pool_prepare`: missing field `provider`"));

  auto executed =
      run_driver(store.path(),
                 {unseal, point_at_fake, call("pool_execute", {{"input", {{"walletId", wallet_id}, {"plan", plan}}}})});
  // Exactly one transaction for the whole plan; verify checks its signatures.
  const auto sent = rpc.sent_transactions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].verify());
  // The pool and LP mint addresses the executor must report come from the first initialize vector.
  const Json& v = vectors()["initialize"][0];
  const std::string wsol_ata = vectors()["wsol"]["wsol_ata"];
  // Two ensure_ata lines for the two EnsureAtaStep entries, two wrap lines for the 5-lamport
  // WrapSolStep, one create_pool block covering create and seed, then cleanup, send and
  // confirmation.
  const std::vector<Json> want = {
      answer_null(),
      answer_null(),
      event("pool-execute-progress", "starting"),
      progress("start", "Raydium CPMM execute started"),
      progress("collect", "Collecting steps and building instructions"),
      progress("ensure_ata", "Ensuring ATA"),
      progress("ensure_ata", "Ensuring ATA"),
      progress("wrap_sol", "Preparing WSOL wrap"),
      progress("wrap_sol", "Wrapping 5 lamports into " + wsol_ata),
      progress("create_pool", "Preparing Raydium CPMM initialize (create+seed)"),
      progress("derive", "Deriving Raydium CPMM PDAs and accounts"),
      progress("build_ix", "Building Raydium CPMM initialize instruction"),
      progress("cleanup_wsol", "Closing WSOL ATA"),
      progress("send", "Sending transaction"),
      progress("confirmed", "Transaction confirmed"),
      progress("done", "Pool execute finished"),
      event("pool-execute-progress", "done"),
      Json{{"ok",
            {{"op_id", "raydium_cpmm:" + plan_id},
             {"signatures", {sent[0].signature().to_base58()}},
             {"pool_address", v["pool_state"]},
             {"lp_mint", v["lp_mint"]}}}},
  };
  ASSERT_EQ(executed.size(), want.size()) << json::dump(executed);
  // Compared line by line as dumped text so a mismatch reports its index.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(json::dump(executed[i]), json::dump(want[i])) << i;

  // A blocked plan through the driver: its events and its text, and no request.
  Json blocked = plan;
  // An init_pool step, which the CPMM executor refuses before signing or sending anything.
  blocked["steps"].push_back(
      {{"kind", "init_pool"}, {"provider", "raydium_cpmm"}, {"pool_address", ""}, {"initial_price", 1.5}});
  // Clears earlier calls so the check at the end covers only this run.
  rpc.clear_calls();
  auto refused = run_driver(
      store.path(),
      {unseal, point_at_fake, call("pool_execute", {{"input", {{"walletId", wallet_id}, {"plan", blocked}}}})});
  // The refusal comes after the "start" progress line, emits "error" instead of "done", and its
  // text gains the "Internal error: " prefix.
  EXPECT_EQ(json::dump(refused),
            json::dump(std::vector<Json>{
                answer_null(), answer_null(), event("pool-execute-progress", "starting"),
                progress("start", "Raydium CPMM execute started"), event("pool-execute-progress", "error"),
                failure("Internal error: raydium_cpmm execute blocked: plan contains steps not implemented yet: "
                        "init_pool")}));
  EXPECT_TRUE(rpc.calls().empty());
}

}  // namespace
}  // namespace halvek
