/*
 * Tests the pool planner and the pool_prepare command. The planner tests build a PoolManager with
 * a fixed clock and give build_plan_from_frontend hand-made inputs. They check the step kinds the
 * plan lists, the fields each step leaves empty for later stages, and the plan id made from
 * provider, model, owner key and clock seconds. The command tests run pool_prepare against a
 * temporary database holding a box and wallets, then check the answer JSON, the progress stages
 * recorded by RecordingApp, and the error text for each refused input. The session must be
 * unsealed with use_in_session before a command can find a wallet.
 */
#include "domains/pool/manager.hpp"

#include <gtest/gtest.h>

#include "domains/pool/api.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/util/text.hpp"
#include "session/session.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"
#include "support/temp_db.hpp"
#include "support/token_fixtures.hpp"

namespace halvek::pool {
namespace {

using testing::RecordingApp;

// Mint texts the planner treats as a SOL side (kWsol) or as an ordinary token (kUsdc), and an
// owner key passed straight into plans; the tests compare all three as text only.
constexpr const char* kWsol = "So11111111111111111111111111111111111111112";
constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr const char* kOwner = "4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB";

// Clock values for PoolManager, as whole seconds since the Unix epoch; negative values fall before
// it.
std::chrono::system_clock::time_point at(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// Every test token has 6 decimals and the classic token program; only the mint and the symbol vary
// between cases.
PoolToken token(std::string mint, std::optional<std::string> symbol = std::nullopt) {
  return {std::move(mint), 6, TokenProgramKind::Classic, std::move(symbol)};
}

// Joins each step's kind_of name with single spaces, in plan order: ensure_ata, ensure_ata,
// wrap_sol gives "ensure_ata ensure_ata wrap_sol", and an empty plan gives an empty string.
std::string kinds(const PoolPlan& plan) {
  std::string s;
  for (const auto& step : plan.steps) s += (s.empty() ? "" : " ") + std::string(kind_of(step));
  return s;
}

// Each row is one frontend input and its exact expected step list. Read together, the rows show
// the rules. create_pool and seed_liquidity appear only when creation is allowed, and init_pool
// only when a price is also given. wrap_sol appears only when wrapping is allowed, a side counts
// as SOL and its raw amount is non-zero. cleanup_wsol appears only when there is both a wrap and a
// pool creation.
TEST(PoolPlanner, StepTable) {
  struct Case {
    PoolToken a, b;
    std::uint64_t raw_a, raw_b;
    std::optional<double> price;
    bool wrap, create;
    std::string steps;
    std::uint64_t wrapped;  // lamports of the wrap_sol step, if any
  };
  // Row 7: both sides count as SOL, the second by its symbol "Sol", and the wrap carries 9, side
  // b's amount. Row 8 wraps without creating, so there is no cleanup. Row 10: the lower-case mint
  // "sol" is not SOL, so nothing is wrapped.
  const Case cases[] = {
      {token(kWsol), token(kUsdc), 5, 7, std::nullopt, false, false, "ensure_ata ensure_ata", 0},
      {token("MintA"), token(kUsdc), 5, 7, std::nullopt, true, true, "ensure_ata ensure_ata create_pool seed_liquidity",
       0},
      {token(kWsol), token(kUsdc), 5000000, 7, std::nullopt, true, true,
       "ensure_ata ensure_ata wrap_sol create_pool seed_liquidity cleanup_wsol", 5000000},
      {token(kWsol), token(kUsdc), 5000000, 7, 1.5, true, true,
       "ensure_ata ensure_ata wrap_sol create_pool init_pool seed_liquidity cleanup_wsol", 5000000},
      {token(kWsol), token(kUsdc), 5, 7, 1.5, false, false, "ensure_ata ensure_ata", 0},
      {token(kWsol), token(kUsdc), 0, 7, std::nullopt, true, true, "ensure_ata ensure_ata create_pool seed_liquidity",
       0},
      {token(kWsol), token("MintB", "Sol"), 7, 9, std::nullopt, true, true,
       "ensure_ata ensure_ata wrap_sol create_pool seed_liquidity cleanup_wsol", 9},
      {token(kUsdc), token("SOL"), 7, 3, std::nullopt, true, false, "ensure_ata ensure_ata wrap_sol", 3},
      {token(kWsol), token(kUsdc), 5, 7, std::nullopt, true, false, "ensure_ata ensure_ata wrap_sol", 5},
      {token("sol"), token(kUsdc), 5, 7, std::nullopt, true, true, "ensure_ata ensure_ata create_pool seed_liquidity",
       0},
  };
  // The fixed clock makes every plan id end in 1700000000, though this test does not read the id.
  const PoolManager manager([] { return at(1700000000); });
  for (const auto& c : cases) {
    PoolPrepareFrontendInput in;
    in.wallet_id = "w1";
    in.pair = {c.a, c.b};
    in.amount_a = {1.25, c.raw_a};
    in.amount_b = {2.5, c.raw_b};
    in.initial_price = c.price;
    // The field order is slippage in basis points, allow pool creation, allow wrap: the reverse of
    // the Case members wrap, create.
    in.safety = {50, c.create, c.wrap};
    in.tuning = {200000, 10};
    // value() throws if planning fails, so any refused row fails the test; every row here is
    // expected to plan.
    auto plan = manager.build_plan_from_frontend(kOwner, in).value();
    const std::string label = c.a.mint + "/" + c.b.mint + " " + c.steps;
    EXPECT_EQ(kinds(plan), c.steps) << label;
    // Steps carry only what is known at planning time. Addresses, pool keys, existence flags and
    // minimum amounts stay empty for later stages to fill, while owner, pair, amounts and price
    // are copied from the input.
    for (const auto& step : plan.steps) {
      if (const auto* s = std::get_if<WrapSolStep>(&step)) {
        EXPECT_EQ(s->lamports, c.wrapped) << label;
        EXPECT_EQ(s->temporary, true);
        EXPECT_FALSE(s->wsol_ata.has_value());
        EXPECT_EQ(s->owner, kOwner);
      } else if (const auto* s = std::get_if<EnsureAtaStep>(&step)) {
        EXPECT_EQ(s->owner, kOwner);
        EXPECT_FALSE(s->ata.has_value());
        EXPECT_FALSE(s->exists.has_value());
      } else if (const auto* s = std::get_if<CreatePoolStep>(&step)) {
        EXPECT_EQ(s->pair, in.pair);
        EXPECT_FALSE(s->pool_address || s->vault_a || s->vault_b || s->lp_mint);
      } else if (const auto* s = std::get_if<InitPoolStep>(&step)) {
        EXPECT_EQ(s->pool_address, "");
        EXPECT_EQ(s->initial_price, 1.5);
        EXPECT_FALSE(s->fee_tier || s->tick_spacing);
      } else if (const auto* s = std::get_if<SeedLiquidityStep>(&step)) {
        EXPECT_EQ(s->pool_address, "");
        EXPECT_EQ(s->owner, kOwner);
        EXPECT_EQ(s->amount_a, in.amount_a);
        EXPECT_EQ(s->amount_b, in.amount_b);
        EXPECT_FALSE(s->min_a_raw || s->min_b_raw || s->expected_lp_out_raw);
      } else if (const auto* s = std::get_if<CleanupWsolStep>(&step)) {
        EXPECT_EQ(s->owner, kOwner);
        EXPECT_EQ(s->wsol_ata, "");
      }
    }
    // Every row yields at least the two ensure_ata steps, side a first and then side b.
    if (plan.steps.size() >= 2) {
      EXPECT_EQ(std::get<EnsureAtaStep>(plan.steps[0]).token, c.a);
      EXPECT_EQ(std::get<EnsureAtaStep>(plan.steps[1]).token, c.b);
    }
    // The intent keeps the wallet id from the input and the owner key given to the planner; the
    // normalised price and the cost estimates stay unset or zero at this stage.
    EXPECT_EQ(plan.intent.owner, (PoolOwner{"w1", kOwner}));
    EXPECT_EQ(plan.intent.initial_price, c.price);
    EXPECT_EQ(plan.intent.tuning, in.tuning);
    EXPECT_FALSE(plan.normalized_initial_price.has_value());
    EXPECT_EQ(plan.estimated_costs, (PoolEstimatedCosts{0, 0}));
  }
}

// Plan ids have the form provider:model:owner:seconds, and the model part matches model_of for
// each provider.
TEST(PoolPlanner, PlanIdAndModel) {
  PoolPrepareFrontendInput in;
  in.wallet_id = "w1";
  const std::pair<PoolProvider, std::string> providers[] = {
      {PoolProvider::RaydiumCpmm, "RaydiumCpmm:cpmm:K:1700000000"},
      {PoolProvider::OrcaWhirlpool, "OrcaWhirlpool:clmm:K:1700000000"},
      {PoolProvider::RaydiumClmm, "RaydiumClmm:clmm:K:1700000000"},
      {PoolProvider::MeteoraDlmm, "MeteoraDlmm:dlmm:K:1700000000"},
  };
  const PoolManager manager([] { return at(1700000000); });
  for (const auto& [provider, id] : providers) {
    in.provider = provider;
    auto plan = manager.build_plan_from_frontend("K", in).value();
    EXPECT_EQ(plan.plan_id, id);
    EXPECT_EQ(plan.intent.model, model_of(provider));
  }
  // The input is reused, so here its provider is still MeteoraDlmm; a clock 5 seconds before the
  // epoch puts 0 in the id, not -5.
  const PoolManager before_epoch([] { return at(-5); });
  EXPECT_EQ(before_epoch.build_plan_from_frontend("K", in).value().plan_id, "MeteoraDlmm:dlmm:K:0");
}

// The rows show the matching rules. The mint matches only kWsol or "SOL" exactly, with case and
// without trimming. The symbol matches "SOL" or "WSOL" in any case, but also without trimming.
// Either match is enough: the last row passes on its symbol alone.
TEST(PoolPlanner, IsSolSide) {
  const std::pair<PoolToken, bool> cases[] = {
      {token(kWsol), true},
      {token("SOL"), true},
      {token("sol"), false},
      {token(" SOL"), false},
      {token(kWsol + std::string(" ")), false},
      {token("MintX", "WSOL"), true},
      {token("MintX", "wSol"), true},
      {token("MintX", "SOL"), true},
      {token("MintX", "Sol"), true},
      {token("MintX", "sol "), false},
      {token("MintX", "USDC"), false},
      {token("MintX"), false},
      {token("sol", "sol"), true},
  };
  for (const auto& [t, want] : cases)
    EXPECT_EQ(PoolManager::is_sol_side(t), want) << "mint '" << t.mint << "' symbol '" << t.symbol.value_or("-") << "'";
}

// The frontend JSON for pool_prepare. Side a's mint is kWsol's text and side b's is kUsdc's, and
// both creation and wrapping are allowed. %ID% marks where prepare_args puts the wallet id.
constexpr const char* kInput =
    R"({"walletId":"%ID%","provider":"raydium_cpmm",)"
    R"("pair":{"a":{"mint":"So11111111111111111111111111111111111111112","decimals":9,"program":"classic"},)"
    R"("b":{"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","decimals":6,"program":"classic"}},)"
    R"("amount_a":{"ui":0.005,"raw":5000000},"amount_b":{"ui":7,"raw":7000000},)"
    R"("safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true}})";

// Replaces the 4-character %ID% marker, which kInput always holds, and nests the parsed object
// under the input key the command requires; the wallet id goes in unchanged, spaces included.
Json prepare_args(const std::string& wallet_id) {
  std::string text = kInput;
  text.replace(text.find("%ID%"), 4, wallet_id);
  return Json{{"input", *json::parse(text)}};
}

// Every recorded event must be the prepare event; its payload is a stage name, and the names are
// collected in emission order.
std::vector<std::string> stages(const RecordingApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events()) {
    EXPECT_EQ(e.name, kPrepareEvent);
    out.push_back(e.payload.get<std::string>());
  }
  return out;
}

// Each test gets a fresh temporary database with one box and one signing wallet whose key is
// generated per test. The keypair member is initialised before SetUp runs, so SetUp can store its
// key.
class PoolPrepareCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    box_id = testing::insert_box_row(*db.conn(), "box");
    wallet_id = testing::insert_signing_wallet(*db.conn(), box_id, "signer", signer);
  }
  testing::TempDb db;
  solana::Keypair signer = solana::Keypair::generate();
  std::string box_id;
  std::string wallet_id;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

// The plan's owner key comes from the signing wallet's stored key, not from the input, and the
// answer JSON equals the serialised plan.
TEST_F(PoolPrepareCommand, PlansForTheVaultsPublicKey) {
  db.use_in_session();
  auto r = testing::invoke("pool_prepare", prepare_args(wallet_id), app);
  ASSERT_TRUE(r.answer.has_value()) << r.answer.error();
  EXPECT_EQ(stages(*app), (std::vector<std::string>{"starting", "planning", "done"}));
  auto plan = read_plan(*r.answer).value();
  const std::string pubkey = signer.pubkey().to_base58();
  EXPECT_TRUE(plan.plan_id.starts_with("RaydiumCpmm:cpmm:" + pubkey + ":")) << plan.plan_id;
  EXPECT_EQ(plan.intent.owner, (PoolOwner{wallet_id, pubkey}));
  EXPECT_EQ(kinds(plan), "ensure_ata ensure_ata wrap_sol create_pool seed_liquidity cleanup_wsol");
  // The answer is the plan as written, every null included.
  EXPECT_EQ(json::dump(*r.answer), json::dump(Json(plan)));
}

// pool_prepare_with takes the manager directly, so the plan id ends in that manager's 1234
// seconds.
TEST_F(PoolPrepareCommand, UsesTheManagersClock) {
  db.use_in_session();
  const PoolManager manager([] { return at(1234); });
  const std::optional<Json> args = prepare_args(wallet_id);
  CommandContext ctx{"pool_prepare", Args("pool_prepare", args), app};
  auto answer = pool_prepare_with(ctx, manager);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["plan_id"], "RaydiumCpmm:cpmm:" + signer.pubkey().to_base58() + ":1234");
}

// Each case logs out first and unseals only when asked, so no session carries over between cases.
// Wallet lookups fail after the starting event, while argument errors fail before it, so those
// rows expect no events. The wallet id is not trimmed, and a wallet row added without a signing
// key is reported as not found.
TEST_F(PoolPrepareCommand, FailuresAndTheirEvents) {
  const std::string watch_id =
      testing::insert_wallet_row(*db.conn(), box_id, "watch", solana::Keypair::generate().pubkey().to_base58());
  struct Case {
    bool unsealed;
    Json args;
    std::string want;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {false, prepare_args(wallet_id), "This App hasn't been unsealed yet. ??????", {"starting"}},
      {true, prepare_args(wallet_id + " "), "Wallet not found: " + wallet_id + " ", {"starting"}},
      {true, prepare_args(watch_id), "Wallet not found: " + watch_id, {"starting"}},
      {true,
       Json::object(),
       "invalid args `input` for command `pool_prepare`: command pool_prepare missing required key input",
       {}},
      {true,
       Json{{"input", Json::object()}},
       "invalid args `input` for command `pool_prepare`: missing field `walletId`",
       {}},
      {true,
       Json{{"input", nullptr}},
       "invalid args `input` for command `pool_prepare`: invalid type: null, expected struct PoolPrepareFrontendInput",
       {}},
  };
  for (const auto& c : cases) {
    session::logout();
    if (c.unsealed) db.use_in_session();
    app->clear();
    auto r = testing::invoke("pool_prepare", c.args, app);
    ASSERT_TRUE(r.handled);
    // A success would show as "ok" and fail, since every row expects an error.
    EXPECT_EQ(r.answer ? "ok" : r.answer.error(), c.want);
    EXPECT_EQ(stages(*app), c.events) << c.want;
  }
}

TEST_F(PoolPrepareCommand, KeySchemeIsNotLookedAt) {
  // An EVM wallet's vault row plans like any other: only its public key is read.
  const std::string evm_key = "0x" + std::string(40, 'a');
  const std::string evm_id = testing::insert_wallet_row(*db.conn(), box_id, "evm", evm_key, "evm_secp256k1");
  const std::string secret = "0x" + std::string(64, '1');
  // A wallet_vault row is added beside the wallet row; the answer's owner key is then the stored
  // public key text unchanged, 0x prefix included.
  ASSERT_TRUE(
      db.conn()->execute("INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES "
                         "(?1, ?2, 'm/44''/60''/0''/0/0', ?3);",
                         {util::new_uuid_v4(), evm_id, secret}));
  db.use_in_session();
  auto r = testing::invoke("pool_prepare", prepare_args(evm_id), app);
  ASSERT_TRUE(r.answer.has_value()) << r.answer.error();
  EXPECT_EQ((*r.answer)["intent"]["owner"]["pubkey"], evm_key);
}

}  // namespace
}  // namespace halvek::pool
