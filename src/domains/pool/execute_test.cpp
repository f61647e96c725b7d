// pool_execute through the command table against the scripted JSON-RPC peer, and the wrapped-SOL
// path for real on the local VM.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "domains/mint/instructions.hpp"
#include "domains/pool/manager.hpp"
#include "platform/encoding/base58.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/util/text.hpp"
#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/litesvm_peer.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"
#include "support/token_fixtures.hpp"

namespace halvek::pool {
namespace {

using solana::Pubkey;
using testing::FakeRpc;
using testing::RecordingApp;
using testing::RpcReply;

// Mints of the planned pair, which full_plan gives as classic tokens; ata() also uses them to
// derive the owner's token accounts.
constexpr const char* kWsol = "So11111111111111111111111111111111111111112";
constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
// These are the three addresses that reset_to_devnet_ids marks as present, the first one as
// executable. SetUp and every table case start from that state with a devnet endpoint.
constexpr const char* kDevProgram = "DRaycpLY18LhpbydsBWbVJtxpNv9oXPgjRSfpF2bWpYb";
constexpr const char* kDevConfig = "9zSzfkYy6awexsHvmggeH36pfVUdDGyCcwmjT3AQPBj6";
constexpr const char* kDevFee = "3oE58BKVt8KuYkGxx8zBojugnymWmBiyafWgMrnb6eYy";

// The oracle's creator: the keypair of seed sha256("pool-creator").
solana::Keypair oracle_creator() {
  // Hashing a fixed label gives the same 32-byte seed on every run, so the signer's public key
  // equals the creator in the vectors file, which FullPlanInOneTransaction asserts before it
  // compares any addresses.
  const std::string_view label = "pool-creator";
  const auto seed = solana::sha256({{reinterpret_cast<const std::uint8_t*>(label.data()), label.size()}});
  return solana::Keypair::from_seed(std::span<const std::uint8_t, 32>(seed.bytes()));
}

// The file is read once and kept for every later call; a missing or unparsable file yields an
// empty object rather than an error.
const Json& vectors() {
  static const Json v = [] {
    std::ifstream in(std::string(HALVEK_SOURCE_DIR) + "/tests/pool-oracle/vectors/cpmm.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str()).value_or(Json::object());
  }();
  return v;
}

// Throws through .value() when the text is not an address, so the helpers below expect fixed,
// valid inputs.
Pubkey key(const std::string& text) { return Pubkey::parse(text).value(); }
// The owner's associated token account for mint under the classic token program, which the ensure
// and close steps act on.
Pubkey ata(const Pubkey& owner, const char* mint) {
  return mint::derive_ata(owner, key(mint), mint::spl_token_program_id()).value().address;
}

// Builds an instruction from a vector entry: the program and accounts come by address with their
// flags, and the data comes from a hex string.
solana::Instruction oracle_instruction(const Json& ix) {
  solana::Instruction out;
  out.program_id = key(ix["program"]);
  for (const auto& a : ix["accounts"]) out.accounts.push_back({key(a["pubkey"]), a["signer"], a["writable"]});
  const std::string data = ix["data"];
  // The data is read two hex digits at a time; i + 1 < size stops before a trailing odd digit, so
  // "0901" gives bytes 0x09 and 0x01, and an odd-length string loses its last digit.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    out.data.push_back(static_cast<std::uint8_t>(std::stoi(data.substr(i, 2), nullptr, 16)));
  return out;
}

// getAccountInfo answers from this table (executable flag per address); null for the others.
class AccountTable {
 public:
  // The handler captures the shared state rather than this, so the map it reads stays alive as
  // long as the fake keeps the handler.
  explicit AccountTable(FakeRpc& rpc) : state_(std::make_shared<State>()) {
    // Looks only at the first parameter: a listed address gets a fixed system-owned account with
    // empty data and the stored executable flag, and any other address gets a null value.
    rpc.on("getAccountInfo", [state = state_](const Json& params) -> RpcReply {
      // The same mutex guards set and reset_to_devnet_ids, so a request never reads the map while
      // the test is rewriting it.
      std::lock_guard lock(state->mutex);
      const auto it = state->accounts.find(params[0].get<std::string>());
      if (it == state->accounts.end()) return FakeRpc::with_context(nullptr);
      return FakeRpc::with_context({{"lamports", 2039280},
                                    {"owner", "11111111111111111111111111111111"},
                                    {"data", {"", "base64"}},
                                    {"executable", it->second},
                                    {"rentEpoch", 0}});
    });
  }
  // Adds or overwrites one address. A plain non-executable entry is enough for the "every account
  // exists" case to skip creating that token account.
  void set(const std::string& address, bool executable = false) {
    std::lock_guard lock(state_->mutex);
    state_->accounts[address] = executable;
  }
  // Replaces the whole map and drops addresses set by earlier cases, so each table case starts
  // with only the three devnet ids.
  void reset_to_devnet_ids() {
    std::lock_guard lock(state_->mutex);
    state_->accounts = {{kDevProgram, true}, {kDevConfig, false}, {kDevFee, false}};
  }

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, bool> accounts;
  };
  std::shared_ptr<State> state_;
};

std::vector<std::string> strings(const std::vector<Json>& payloads) {
  std::vector<std::string> out;
  for (const auto& p : payloads) out.push_back(p.get<std::string>());
  return out;
}

// Keeps only the stage of each pool-progress payload, in emission order; the message texts are
// compared only in FullPlanInOneTransaction.
std::vector<std::string> stages(const RecordingApp& app) {
  std::vector<std::string> out;
  for (const auto& p : app.payloads("pool-progress")) out.push_back(p["stage"].get<std::string>());
  return out;
}

// Method names of every call the fake has received since its last clear_calls, in order.
std::vector<std::string> methods(const FakeRpc& rpc) {
  std::vector<std::string> out;
  for (const auto& c : rpc.calls()) out.push_back(c.method);
  return out;
}

// Stores the secret text exactly as given, with a fixed derivation path, so a case can hold text
// that is not a valid Solana keypair.
void insert_vault_row(sqlite::Connection& conn, const std::string& wallet_id, const std::string& secret) {
  auto r =
      conn.execute("INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES (?1, ?2, 'x', ?3);",
                   {util::new_uuid_v4(), wallet_id, secret});
  ASSERT_TRUE(r.has_value()) << r.error().text;
}

class PoolExecute : public ::testing::Test {
 protected:
  // The database goes into the session before rows are inserted. The endpoint ends in "devnet"
  // because the testnet case shows that the executor picks its deployment from the URL.
  void SetUp() override {
    db.use_in_session();
    session::set_rpc_url(rpc.url() + "devnet");
    accounts.reset_to_devnet_ids();
    box_id = testing::insert_box_row(*db.conn(), "box");
    wallet_id = testing::insert_signing_wallet(*db.conn(), box_id, "signer", signer);
  }

  // The planner's full plan for WSOL (raw 5) and USDC (raw 7), both classic, without a price.
  PoolPlan full_plan(std::optional<double> price = std::nullopt) const {
    // Amounts are given as a UI value plus raw units: 0.000000005 at 9 decimals is 5 raw, and
    // 0.000007 at 6 decimals is 7 raw.
    PoolPrepareFrontendInput in;
    in.wallet_id = wallet_id;
    in.pair = {{kWsol, 9, TokenProgramKind::Classic, "SOL"}, {kUsdc, 6, TokenProgramKind::Classic, "USDC"}};
    in.amount_a = {0.000000005, 5};
    in.amount_b = {0.000007, 7};
    in.initial_price = price;
    in.safety = {50, true, true};
    // The manager's clock is fixed at 1700000000 seconds, so the plan does not depend on when the
    // test runs.
    const PoolManager manager([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
    // .value() throws if planning fails, which stops the calling test.
    return manager.build_plan_from_frontend(signer.pubkey().to_base58(), in).value();
  }

  // Clears the recorded events first, so the event and progress lists hold only this run.
  testing::InvokeResult run(const std::string& id, const PoolPlan& plan) {
    app->clear();
    // The wallet id is passed apart from the plan, so a case can send an id that differs from
    // plan.intent.owner.wallet_id.
    return testing::invoke("pool_execute", Json{{"input", Json(PoolExecuteFrontendInput{id, plan})}}, app);
  }

  testing::TempDb db;
  FakeRpc rpc;
  // Declared after rpc, because members are initialised in declaration order and the fake must
  // exist before the table registers its handler.
  AccountTable accounts{rpc};
  // The fixed creator key, so the signer's address agrees with the oracle vectors.
  solana::Keypair signer = oracle_creator();
  std::string box_id;
  std::string wallet_id;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

TEST_F(PoolExecute, Table) {
  // Planned once and copied for each case, so a case edits only its own copy.
  const PoolPlan base = full_plan();
  const std::string owner = signer.pubkey().to_base58();
  // Ensure steps for the pair's two tokens with exists left unset, so the executor asks the
  // endpoint whether each account is there.
  const EnsureAtaStep ensure_sol{owner, base.intent.pair.a, std::nullopt, std::nullopt};
  const EnsureAtaStep ensure_usdc{owner, base.intent.pair.b, std::nullopt, std::nullopt};
  const std::string no_response;  // an answer that is a failure

  // An EVM wallet whose vault secret is hex text; the "EVM secret" case expects it to be rejected
  // as not base58.
  const std::string evm_id =
      testing::insert_wallet_row(*db.conn(), box_id, "evm", "0x" + std::string(40, 'b'), "evm_secp256k1");
  const std::string evm_secret = "0x" + std::string(64, '7');
  insert_vault_row(*db.conn(), evm_id, evm_secret);
  // 64 bytes whose public half belongs to another key.
  const auto other = solana::Keypair::generate();
  // Takes the secret half from one fresh key and the public half from other, so the bytes decode
  // but the two halves do not match.
  auto mixed_bytes = solana::Keypair::generate().to_bytes();
  // Overwrites bytes 32 to 63, the public half of the 64-byte layout, with other's public key.
  std::copy(other.pubkey().bytes().begin(), other.pubkey().bytes().end(), mixed_bytes.data() + 32);
  const std::string mixed_secret = encoding::base58_encode(mixed_bytes.span());
  // The wallet row lists other's address, so the only thing that can fail is the mismatch inside
  // the secret.
  const std::string mixed_id = testing::insert_wallet_row(*db.conn(), box_id, "mixed", other.pubkey().to_base58());
  insert_vault_row(*db.conn(), mixed_id, mixed_secret);

  // events holds the execute-event payloads, pool_stages the pool-progress stages, and calls the
  // RPC methods in order; an empty list means nothing was emitted or called.
  struct Case {
    std::string name;
    std::function<void(PoolPlan&, std::string& wallet)> arrange;
    std::string want;  // the answer's JSON text, or the failure text
    std::vector<std::string> events;
    std::vector<std::string> pool_stages;
    std::vector<std::string> calls;
  };
  // The op_id every answer carries is the provider prefix followed by the plan's id.
  const std::string op_id = "raydium_cpmm:" + base.plan_id;
  const std::vector<std::string> ok_events = {"starting", "done"};
  const std::vector<std::string> failed = {"starting", "error"};
  const std::vector<Case> cases = {
      {"every account exists",
       [&](PoolPlan& p, std::string&) {
         // The WSOL account is marked present, so its lookup is the only getAccountInfo. The USDC
         // step is already marked exists, so it is never looked up. Nothing needs sending, which
         // means no blockhash call and an empty signatures list.
         accounts.set(ata(signer.pubkey(), kWsol).to_base58());
         auto marked = ensure_usdc;
         marked.exists = true;
         p.steps = {ensure_sol, marked};
       },
       R"({"op_id":")" + op_id + R"(","signatures":[],"pool_address":null,"lp_mint":null})",
       ok_events,
       {"start", "collect", "ensure_ata", "ensure_ata", "done"},
       {"getAccountInfo"}},
      {"init_pool blocks before any request",
       [&](PoolPlan& p, std::string&) {
         // A priced plan with an extra init_pool step is rejected right after the start stage,
         // before any RPC call.
         p = full_plan(1.5);
         p.steps.push_back(InitPoolStep{PoolProvider::RaydiumCpmm, "", 2.0, std::nullopt, std::nullopt});
       },
       "Internal error: raydium_cpmm execute blocked: plan contains steps not implemented yet: init_pool",
       failed,
       {"start"},
       {}},
      {"walletId mismatch",
       [&](PoolPlan&, std::string& w) { w = "someone else"; },
       "walletId mismatch: execute wallet does not match plan owner wallet",
       failed,
       {},
       {}},
      {"ids compared trimmed, the vault read as given",
       [&](PoolPlan&, std::string& w) { w = " " + w + "\t"; },
       "Internal error: Wallet not found:  " + wallet_id + "\t",
       failed,
       {},
       {}},
      {"EVM secret",
       [&](PoolPlan& p, std::string& w) {
         // Both the execute id and the plan owner name the EVM wallet, so the id check passes and
         // the failure comes from reading the secret, with no stage emitted.
         w = evm_id;
         p.intent.owner.wallet_id = evm_id;
       },
       "Internal error: wallet secret is not a Solana keypair: keypair is not valid base58",
       failed,
       {},
       {}},
      {"public half of another key",
       [&](PoolPlan& p, std::string& w) {
         // Same as the EVM case, except the secret is well-formed base58 whose halves disagree.
         w = mixed_id;
         p.intent.owner.wallet_id = mixed_id;
       },
       "Internal error: wallet secret is not a Solana keypair: keypair's public half does not belong to its secret "
       "half",
       failed,
       {},
       {}},
      {"mint SOL",
       [&](PoolPlan& p, std::string&) {
         // The mint text is not an address, so building the ensure_ata instruction fails after its
         // stage and before any RPC call.
         auto step = ensure_sol;
         step.token.mint = "SOL";
         p.steps = {step};
       },
       "Internal error: ensure_ata.mint: invalid pubkey `SOL`: Invalid Base58 string",
       failed,
       {"start", "collect", "ensure_ata"},
       {}},
      {"seed_liquidity without create_pool",
       [&](PoolPlan& p, std::string&) { p.steps = {base.steps[4]}; },
       "Internal error: raydium_cpmm: missing create_pool step for initialize",
       failed,
       {"start", "collect"},
       {}},
      {"create_pool without seed_liquidity",
       [&](PoolPlan& p, std::string&) { p.steps = {base.steps[3]}; },
       "Internal error: raydium_cpmm: missing seed_liquidity step for initialize",
       failed,
       {"start", "collect", "create_pool"},
       {}},
      {"nothing to wrap, nothing sent",
       [&](PoolPlan& p, std::string&) {
         // A wrap of 0 lamports adds no instruction, so nothing is sent and the answer has no
         // signatures.
         p.steps = {WrapSolStep{owner, 0, std::nullopt, true}};
       },
       R"({"op_id":")" + op_id + R"(","signatures":[],"pool_address":null,"lp_mint":null})",
       ok_events,
       {"start", "collect", "wrap_sol", "done"},
       {}},
      {"testnet endpoint",
       [&](PoolPlan&, std::string&) { session::set_rpc_url(rpc.url() + "testnet"); },
       "Internal error: Raydium CPMM is not deployed on testnet",
       failed,
       {"start", "collect", "ensure_ata", "ensure_ata", "wrap_sol", "wrap_sol", "create_pool"},
       {"getAccountInfo", "getAccountInfo"}},
      {"provider not implemented",
       [&](PoolPlan& p, std::string&) { p.intent.provider = PoolProvider::OrcaWhirlpool; },
       "Internal error: pool provider orca_whirlpool not implemented yet",
       failed,
       {},
       {}},
      {"unknown wallet before the provider",
       [&](PoolPlan& p, std::string& w) {
         // Unlike the orca case the wallet is unknown too, and its error is the one returned, so
         // the wallet is read before the provider is checked.
         p.intent.provider = PoolProvider::MeteoraDlmm;
         p.intent.owner.wallet_id = w = "nope";
       },
       "Internal error: Wallet not found: nope",
       failed,
       {},
       {}},
      {"a second signer needed",
       [&](PoolPlan& p, std::string&) {
         // The close names another key as owner, and the executor holds only the signer's key, so
         // signing fails once the blockhash has been fetched.
         p.steps = {CleanupWsolStep{other.pubkey().to_base58(), ""}};
       },
       "Internal error: sign tx: not enough signers",
       failed,
       {"start", "collect", "cleanup_wsol"},
       {"getLatestBlockhash"}},
      {"sealed database",
       [&](PoolPlan&, std::string&) { session::set_db_conn(nullptr); },
       "Internal error: This App hasn't been unsealed yet. ??????",
       failed,
       {},
       {}},
      {"owner key not an address",
       [&](PoolPlan& p, std::string&) { p.intent.owner.pubkey = " x "; },
       "Internal error: intent.owner.pubkey: invalid pubkey `x`: String is the wrong size",
       failed,
       {"start"},
       {}},
      {"blockhash refused",
       [&](PoolPlan& p, std::string&) {
         // The queued error answers the next getLatestBlockhash, so the ensure lookup succeeds and
         // the failure comes at the blockhash, before any send stage.
         p.steps = {ensure_sol};
         rpc.push("getLatestBlockhash", RpcReply::error(-32005, "Node is unhealthy"));
       },
       "Internal error: blockhash: RPC response error -32005: Node is unhealthy",
       failed,
       {"start", "collect", "ensure_ata"},
       {"getAccountInfo", "getLatestBlockhash"}},
      {"send refused",
       [&](PoolPlan& p, std::string&) {
         // Only sendTransaction fails. The send stage is emitted before that call, and no status
         // check follows it.
         p.steps = {ensure_sol};
         rpc.push("sendTransaction", RpcReply::error(-32002, "Transaction simulation failed"));
       },
       "Internal error: send: RPC response error -32002: Transaction simulation failed",
       failed,
       {"start", "collect", "ensure_ata", "send"},
       {"getAccountInfo", "getLatestBlockhash", "sendTransaction"}},
  };
  // Each case first restores the account table, the session database and the devnet endpoint,
  // because earlier cases seal the database or switch to testnet.
  for (const auto& c : cases) {
    PoolPlan plan = base;
    std::string wallet = wallet_id;
    accounts.reset_to_devnet_ids();
    db.use_in_session();
    session::set_rpc_url(rpc.url() + "devnet");
    c.arrange(plan, wallet);
    // Cleared after arrange, so only requests made by the run itself are compared; replies queued
    // by arrange stay in place.
    rpc.clear_calls();
    auto r = run(wallet, plan);
    ASSERT_TRUE(r.handled) << c.name;
    // A success is compared as dumped JSON text and a failure by its message, both against the
    // same want field.
    EXPECT_EQ(r.answer ? json::dump(*r.answer) : r.answer.error(), c.want) << c.name;
    EXPECT_EQ(strings(app->payloads(kExecuteEvent)), c.events) << c.name;
    EXPECT_EQ(stages(*app), c.pool_stages) << c.name;
    EXPECT_EQ(methods(rpc), c.calls) << c.name;
  }
  // The only case that reaches sendTransaction has it refused, so the fake records no sent
  // transaction.
  EXPECT_TRUE(rpc.sent_transactions().empty());
  // No failure text quotes a secret.
  for (const auto& c : cases) {
    // substr(2) drops the 0x prefix, so the check looks for the bare hex digits.
    EXPECT_EQ(c.want.find(evm_secret.substr(2)), std::string::npos);
    EXPECT_EQ(c.want.find(mixed_secret), std::string::npos);
  }
}

TEST_F(PoolExecute, FullPlanInOneTransaction) {
  // Two ensure steps, a wrap, create and seed, and a cleanup, all of which must go out as a single
  // transaction.
  const PoolPlan plan = full_plan();
  auto r = run(wallet_id, plan);
  ASSERT_TRUE(r.answer.has_value()) << r.answer.error();

  // The first initialize vector was computed for this same creator, so its pool_state and lp_mint
  // must equal the answer's addresses.
  const Json& v = vectors()["initialize"][0];
  ASSERT_EQ(v["input"]["creator"], signer.pubkey().to_base58());
  const auto sent = rpc.sent_transactions();
  ASSERT_EQ(sent.size(), 1u);
  const solana::Transaction& tx = sent[0];
  EXPECT_EQ(json::dump(*r.answer), json::dump(Json{{"op_id", "raydium_cpmm:" + plan.plan_id},
                                                   {"signatures", {tx.signature().to_base58()}},
                                                   {"pool_address", v["pool_state"]},
                                                   {"lp_mint", v["lp_mint"]}}));

  // Events, exactly; the progress objects with their keys sorted.
  EXPECT_EQ(strings(app->payloads(kExecuteEvent)), (std::vector<std::string>{"starting", "done"}));
  std::vector<std::string> progress;
  for (const auto& p : app->payloads("pool-progress")) progress.push_back(json::dump(p));
  const std::string wsol_ata = vectors()["wsol"]["wsol_ata"];
  auto line = [](const char* stage, const std::string& message) {
    return R"({"message":")" + message + R"(","stage":")" + stage + R"("})";
  };
  EXPECT_EQ(progress, (std::vector<std::string>{
                          line("start", "Raydium CPMM execute started"),
                          line("collect", "Collecting steps and building instructions"),
                          line("ensure_ata", "Ensuring ATA"),
                          line("ensure_ata", "Ensuring ATA"),
                          line("wrap_sol", "Preparing WSOL wrap"),
                          line("wrap_sol", "Wrapping 5 lamports into " + wsol_ata),
                          line("create_pool", "Preparing Raydium CPMM initialize (create+seed)"),
                          line("derive", "Deriving Raydium CPMM PDAs and accounts"),
                          line("build_ix", "Building Raydium CPMM initialize instruction"),
                          line("cleanup_wsol", "Closing WSOL ATA"),
                          line("send", "Sending transaction"),
                          line("confirmed", "Transaction confirmed"),
                          line("done", "Pool execute finished"),
                      }));
  // Five account lookups come before the single blockhash, send and status check.
  EXPECT_EQ(methods(rpc), (std::vector<std::string>{"getAccountInfo", "getAccountInfo", "getAccountInfo",
                                                    "getAccountInfo", "getAccountInfo", "getLatestBlockhash",
                                                    "sendTransaction", "getSignatureStatuses"}));

  // The wire transaction decoded: the expected instructions in order, each account's flags merged
  // over the whole transaction, the fee payer first, one valid signature.
  const auto wire = encoding::base64_decode(rpc.calls("sendTransaction")[0].params[0].get<std::string>()).value();
  const auto decoded = solana::Transaction::deserialize(wire).value();
  EXPECT_EQ(decoded, tx);
  const Json& w = vectors()["wsol"];
  // The expected order is: create both token accounts, transfer and sync for the wrap, the
  // initialize, then the close.
  std::vector<solana::Instruction> expected = {oracle_instruction(w["create_ata_idempotent"][kWsol]),
                                               oracle_instruction(w["create_ata_idempotent"][kUsdc]),
                                               oracle_instruction(w["transfer"]),
                                               oracle_instruction(w["sync_native"]),
                                               oracle_instruction(v["instruction"]),
                                               oracle_instruction(w["close_account"])};
  // Our flags for initialize: slots 0 to 13 writable, only the creator signs.
  for (std::size_t i = 0; i < expected[4].accounts.size(); ++i) {
    // i <= 13 covers indices 0 through 13, fourteen accounts in all; the rest stay read-only.
    expected[4].accounts[i].is_writable = i <= 13;
    expected[4].accounts[i].is_signer = i == 0;
  }
  // A message lists each key once with the union of its flags, so the flags are ORed per key
  // across instructions; program ids enter the map with both flags false.
  std::map<Pubkey, std::pair<bool, bool>> merged;
  for (const auto& ix : expected) {
    merged[ix.program_id];
    for (const auto& a : ix.accounts) {
      merged[a.pubkey].first |= a.is_signer;
      merged[a.pubkey].second |= a.is_writable;
    }
  }
  // Writing the merged flags back gives each instruction account the flags the decoded message
  // reports for that key.
  for (auto& ix : expected)
    for (auto& a : ix.accounts) std::tie(a.is_signer, a.is_writable) = merged[a.pubkey];
  EXPECT_EQ(decoded.message.instructions_with_metas(), expected);
  // One account key for each distinct address, programs included.
  EXPECT_EQ(decoded.message.account_keys.size(), merged.size());
  EXPECT_EQ(decoded.message.account_keys.front(), signer.pubkey());
  EXPECT_EQ(decoded.message.header.num_required_signatures, 1);
  EXPECT_EQ(decoded.message.header.num_readonly_signed_accounts, 0);
  // With the one signer writable, no read-only signed key remains, and this counts every key that
  // is neither a signer nor writable.
  std::size_t readonly_unsigned = 0;
  for (const auto& [k, flags] : merged) readonly_unsigned += !flags.first && !flags.second;
  EXPECT_EQ(decoded.message.header.num_readonly_unsigned_accounts, readonly_unsigned);
  EXPECT_EQ(decoded.message.recent_blockhash, rpc.blockhash());
  ASSERT_EQ(decoded.signatures.size(), 1u);
  // The signature is verified over the serialized message alone.
  EXPECT_TRUE(solana::verify(signer.pubkey(), decoded.message.serialize(), decoded.signatures[0]));
}

TEST_F(PoolExecute, WireTransactionAsWeb3jsSeesIt) {
  HALVEK_REQUIRE_NODE_PEERS();
  ASSERT_TRUE(run(wallet_id, full_plan()).answer.has_value());
  const std::string wire = rpc.calls("sendTransaction").at(0).params[0];
  // A separate node script decodes the same wire text, so this code's encoding is checked by an
  // independent decoder.
  auto seen = testing::run_node("decode-tx.mjs", {}, wire);
  ASSERT_TRUE(seen.has_value()) << seen.error();
  ASSERT_EQ(seen->exit_code, 0) << seen->out;
  const Json tx = json::parse(seen->out).value();
  EXPECT_EQ(tx["feePayer"], signer.pubkey().to_base58());
  EXPECT_EQ(tx["verified"], true);
  ASSERT_EQ(tx["instructions"].size(), 6u);
  // Instruction 4 is the initialize, and its 20 keys must match the vector's accounts in order.
  const Json& init = tx["instructions"][4];
  const Json& v = vectors()["initialize"][0]["instruction"];
  EXPECT_EQ(init["programId"], v["program"]);
  EXPECT_EQ(init["data"], v["data"]);
  ASSERT_EQ(init["keys"].size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(init["keys"][i]["pubkey"], v["accounts"][i]["pubkey"]) << i;
  // The close and the sync instructions are compared by their data as the script prints it in hex.
  EXPECT_EQ(tx["instructions"][5]["data"], "09");
  EXPECT_EQ(tx["instructions"][3]["data"], "11");
}

TEST_F(PoolExecute, FailedAccountReadStillCreatesIt) {
  PoolPlan plan = full_plan();
  // The queued error answers the account lookup. The run still succeeds and sends a create for the
  // USDC account, as the single instruction shows.
  plan.steps = {EnsureAtaStep{signer.pubkey().to_base58(), plan.intent.pair.b, std::nullopt, false}};
  rpc.push("getAccountInfo", RpcReply::error(-32000, "node is behind"));
  auto r = run(wallet_id, plan);
  ASSERT_TRUE(r.answer.has_value()) << r.answer.error();
  const auto sent = rpc.sent_transactions();
  ASSERT_EQ(sent.size(), 1u);
  const auto ixs = sent[0].message.instructions_with_metas();
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0].program_id, mint::associated_token_program_id());
  // The one-byte data is compared exactly, and accounts[1] must be the derived USDC token account.
  EXPECT_EQ(ixs[0].data, std::vector<std::uint8_t>{1});
  EXPECT_EQ(ixs[0].accounts[1].pubkey, ata(signer.pubkey(), kUsdc));
  // With no pool step, the answer's pool address is null.
  EXPECT_EQ((*r.answer)["pool_address"], nullptr);
}

TEST_F(PoolExecute, LaterCreatePoolStepWins) {
  PoolPlan plan = full_plan();
  // A copy of the create step with a mint that is not an address goes in before the real one. The
  // run still succeeds with the vector's pool address, so the invalid earlier copy causes no
  // error.
  CreatePoolStep earlier = std::get<CreatePoolStep>(plan.steps[3]);
  earlier.pair.b.mint = "not even an address";
  plan.steps.insert(plan.steps.begin() + 3, earlier);
  auto r = run(wallet_id, plan);
  ASSERT_TRUE(r.answer.has_value()) << r.answer.error();
  EXPECT_EQ((*r.answer)["pool_address"], vectors()["initialize"][0]["pool_state"]);
}

// The token-account, wrap and close steps on their own, executed for real by the local VM.
TEST(PoolExecuteOnVm, WrapAndCloseMoveTheLamports) {
  testing::LiteSvmPeer peer;
  // The transactions run for real on the local VM, so the balances below are read back from it.
  HALVEK_REQUIRE_LITESVM(peer);
  testing::TempDb db;
  db.use_in_session();
  session::set_rpc_url(peer.url());
  const auto signer = solana::Keypair::generate();
  const std::string box_id = testing::insert_box_row(*db.conn(), "box");
  const std::string wallet_id = testing::insert_signing_wallet(*db.conn(), box_id, "signer", signer);
  constexpr std::uint64_t kFunds = 10'000'000'000;
  constexpr std::uint64_t kWrap = 1'234'567'890;
  constexpr std::uint64_t kFee = 5000;  // one signature
  peer.airdrop(signer.pubkey(), kFunds);
  // The rent for a 165-byte account is what creating the wrapped-SOL account locks up, which the
  // balance checks below account for.
  const std::uint64_t rent = peer.rent_exempt_minimum(165);
  const Pubkey wsol_ata = ata(signer.pubkey(), kWsol);
  const std::string owner = signer.pubkey().to_base58();
  const PoolToken wsol{kWsol, 9, TokenProgramKind::Classic, "SOL"};

  // A hand-built plan with only its id and owner set; each run replaces its steps.
  PoolPlan plan;
  plan.plan_id = "vm";
  plan.intent.owner = {wallet_id, owner};
  // Each run uses a fresh recording app and returns the answer, or an empty Json after recording
  // the failure, so the later checks still run.
  auto execute = [&](std::vector<PoolStep> steps) {
    plan.steps = std::move(steps);
    auto app = std::make_shared<RecordingApp>();
    auto r = testing::invoke("pool_execute", Json{{"input", Json(PoolExecuteFrontendInput{wallet_id, plan})}}, app);
    EXPECT_TRUE(r.answer.has_value()) << r.answer.error();
    return r.answer.value_or(Json());
  };

  // Create the wrapped-SOL account and wrap into it; it holds the lamports as tokens.
  auto first =
      execute({EnsureAtaStep{owner, wsol, std::nullopt, std::nullopt}, WrapSolStep{owner, kWrap, std::nullopt, true}});
  EXPECT_EQ(first["signatures"].size(), 1u);
  auto account = testing::read_token_account(peer, wsol_ata);
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->amount, kWrap);
  EXPECT_EQ(account->owner, signer.pubkey());
  EXPECT_EQ(peer.balance(wsol_ata), rent + kWrap);
  // The owner pays for rent, the wrap and one fee: 10,000,000,000 - rent - 1,234,567,890 - 5,000.
  EXPECT_EQ(peer.balance(signer.pubkey()), kFunds - rent - kWrap - kFee);

  // The account exists now: no create; wrap more, then close it in the same transaction.
  auto second = execute({EnsureAtaStep{owner, wsol, std::nullopt, std::nullopt},
                         WrapSolStep{owner, 10, std::nullopt, true}, CleanupWsolStep{owner, ""}});
  // The ensure step finds the account this time, and the wrap of 10 lamports and the close share
  // one transaction.
  EXPECT_EQ(second["signatures"].size(), 1u);
  EXPECT_FALSE(peer.account(wsol_ata).has_value());
  // Closing returns the rent and every wrapped lamport to the owner, so only the two fees are
  // lost: 10,000,000,000 - 10,000.
  EXPECT_EQ(peer.balance(signer.pubkey()), kFunds - 2 * kFee);

  // ensure_ata, wrap and cleanup together, with the account named explicitly for the close.
  execute({EnsureAtaStep{owner, wsol, std::nullopt, std::nullopt}, WrapSolStep{owner, kWrap, std::nullopt, true},
           CleanupWsolStep{owner, " " + wsol_ata.to_base58() + " "}});
  EXPECT_FALSE(peer.account(wsol_ata).has_value());
  // The third run also returns everything except its fee, leaving 10,000,000,000 - 15,000.
  EXPECT_EQ(peer.balance(signer.pubkey()), kFunds - 3 * kFee);
}

}  // namespace
}  // namespace halvek::pool
