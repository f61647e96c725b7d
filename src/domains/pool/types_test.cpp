/*
 * Checks the JSON binding of the pool records against exact texts. Tables pair an input with the
 * reader's whole error message, where an empty message means a successful read, and pinned dumps
 * fix key order and the writing of nulls. Inputs are textual edits of one well-formed prepare
 * argument (kInput), or of a plan dumped from a PoolManager whose clock is fixed at 1700000000
 * seconds, so each case differs from a known-good text in one place. The plan tests rely on the
 * writer and reader agreeing: a dumped plan reads back equal and dumps to the same bytes.
 */
#include "domains/pool/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domains/pool/manager.hpp"

namespace halvek::pool {
namespace {

constexpr const char* kInput =
    R"({"walletId":"w1","provider":"raydium_cpmm",)"
    R"("pair":{"a":{"mint":"So11111111111111111111111111111111111111112","decimals":9,"program":"classic","symbol":"SOL"},)"
    R"("b":{"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","decimals":6,"program":"token2022"}},)"
    R"("amount_a":{"ui":0.005,"raw":5000000},"amount_b":{"ui":7,"raw":7000000},"initial_price":null,)"
    R"("safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true}})";

// `text` with its first `from` replaced by `to`.
std::string with(std::string text, std::string_view from, std::string_view to) {
  // Only the first match is replaced.
  const auto at = text.find(from);
  // A pattern that no longer occurs fails the test here and returns the text unchanged, so the
  // case then checks the unedited text.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}
// Every prepare case starts from kInput, so its expected error comes from the one edit alone.
std::string input_with(std::string_view from, std::string_view to) { return with(kInput, from, to); }

constexpr const char* kTokenA =
    R"({"mint":"So11111111111111111111111111111111111111112","decimals":9,"program":"classic","symbol":"SOL"})";
constexpr const char* kTokenB =
    R"({"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","decimals":6,"program":"token2022"})";

TEST(PoolBinding, PrepareInputTable) {
  // Spelled exactly as kInput writes its pair, so input_with can swap the whole keyed pair for a
  // positional array.
  const std::string pair = std::string(R"("pair":{"a":)") + kTokenA + R"(,"b":)" + kTokenB + "}";
  struct Case {
    std::string text;
    std::string want;  // "" means read
  };
  // Repeats of keys the reader skips pass, even `mint` inside an unknown object, because only the
  // listed keys of the record being read are counted. A provider also reads as a one-key map with
  // a null value. In the `.replace(1, 15, ...)` case, the 15 characters after the opening brace
  // are exactly `"walletId":"w1"`. That text therefore holds both a wrong type and a missing
  // `safety`, and the type error, met first, is the one reported.
  const Case cases[] = {
      {kInput, ""},
      {input_with(R"("walletId":"w1")", R"("walletId":"w1","walletId":"w2")"), "duplicate field `walletId`"},
      {input_with(R"("decimals":6,)", R"("decimals":6,"decimals":6,)"), "duplicate field `decimals`"},
      {input_with(R"("raw":7000000)", R"("raw":7000000,"raw":7000000)"), "duplicate field `raw`"},
      // Repeats of keys the reader skips anyway.
      {input_with(R"("walletId":"w1")", R"("x":1,"x":2,"walletId":"w1")"), ""},
      {input_with(R"("symbol":"SOL")", R"("symbol":"SOL","note":{"mint":1,"mint":2})"), ""},
      {input_with(R"(,"safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true})", ""),
       "missing field `safety`"},
      {"{}", "missing field `walletId`"},
      {input_with(R"("initial_price":null)", R"("initial_price":null,"tuning":null)"),
       "invalid type: null, expected struct PoolTxTuning"},
      {input_with(R"("initial_price":null)", R"("tuning":{"compute_unit_limit":1,"compute_unit_limit":2})"),
       "duplicate field `compute_unit_limit`"},
      {input_with(R"("initial_price":null)", R"("tuning":{"compute_unit_limit":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {input_with(R"("decimals":9,)", R"("decimals":9.0,)"), "invalid type: floating point `9.0`, expected u8"},
      {input_with(R"("decimals":9,)", R"("decimals":256,)"), "invalid value: integer `256`, expected u8"},
      {input_with(R"("raw":5000000)", R"("raw":-1)"), "invalid value: integer `-1`, expected u64"},
      {input_with(R"("raw":5000000)", R"("raw":1.5)"), "invalid type: floating point `1.5`, expected u64"},
      {input_with(R"("slippage_bps":50)", R"("slippage_bps":65536)"), "invalid value: integer `65536`, expected u16"},
      {input_with(R"("program":"classic")", R"("program":"Token2022")"),
       "unknown variant `Token2022`, expected `classic` or `token2022`"},
      {input_with(R"("provider":"raydium_cpmm")", R"("provider":"Raydium_Cpmm")"),
       "unknown variant `Raydium_Cpmm`, expected one of `raydium_cpmm`, `orca_whirlpool`, `raydium_clmm`, "
       "`meteora_dlmm`"},
      {input_with(R"("provider":"raydium_cpmm")", R"("provider":" raydium_cpmm")"),
       "unknown variant ` raydium_cpmm`, expected one of `raydium_cpmm`, `orca_whirlpool`, `raydium_clmm`, "
       "`meteora_dlmm`"},
      {input_with(R"("provider":"raydium_cpmm")", R"("provider":{"meteora_dlmm":null})"), ""},
      {input_with(R"("provider":"raydium_cpmm")", R"("provider":5)"),
       "invalid type: integer `5`, expected string or map"},
      {input_with(R"("walletId":"w1")", R"("walletId":5)"), "invalid type: integer `5`, expected a string"},
      {input_with(R"("allow_wrap_sol":true)", R"("allow_wrap_sol":"yes")"), "invalid type: string, expected a boolean"},
      {input_with(R"("ui":0.005)", R"("ui":"0.005")"), "invalid type: string, expected f64"},
      // The first failure in the document wins over a missing key.
      {input_with(R"(,"safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true})", "")
           .replace(1, 15, R"("walletId":true)"),
       "invalid type: boolean `true`, expected a string"},
      // Positional records.
      {input_with(pair, std::string(R"("pair":[)") + kTokenA + "]"),
       "invalid length 1, expected struct PoolPair with 2 elements"},
      {input_with(pair, std::string(R"("pair":[)") + kTokenA + "," + kTokenB + "," + kTokenA + "]"),
       "invalid length 3, expected fewer elements in array"},
      {input_with(pair, std::string(R"("pair":[)") + kTokenA + "," + kTokenB + "]"), ""},
      {input_with(R"("amount_a":{"ui":0.005,"raw":5000000})", R"("amount_a":[0.005])"),
       "invalid length 1, expected struct PoolAmount with 2 elements"},
      {input_with(R"("symbol":"SOL")", R"("symbol":"SOL","decimals":1)"), "duplicate field `decimals`"},
      {input_with(pair, R"("pair":"x")"), "invalid type: string, expected struct PoolPair"},
      // Unknown keys at every level.
      {input_with(R"("slippage_bps":50)", R"("slippage_bps":50,"max":{"a":[1,2]})"), ""},
      {input_with(R"("raw":7000000)", R"("raw":7000000,"extra":null)"), ""},
  };
  // Each text must give exactly `want`. Any other error, or a success where an error was expected,
  // fails with the text attached.
  for (const auto& c : cases) {
    auto r = parse_prepare_input(c.text);
    EXPECT_EQ(r ? "" : r.error(), c.want) << c.text;
  }
}

TEST(PoolBinding, PrepareInputValues) {
  auto in = parse_prepare_input(kInput).value();
  EXPECT_EQ(in.wallet_id, "w1");
  EXPECT_EQ(in.provider, PoolProvider::RaydiumCpmm);
  EXPECT_EQ(in.pair.b.program, TokenProgramKind::Token2022);
  EXPECT_EQ(in.pair.a.symbol, "SOL");
  EXPECT_FALSE(in.pair.b.symbol.has_value());
  EXPECT_FALSE(in.initial_price.has_value());
  EXPECT_EQ(in.tuning, PoolTxTuning{});  // absent: both none
  EXPECT_EQ(in.amount_b.ui, 7.0);

  // The largest u64, 2^64−1, reads without loss into `raw`.
  auto max = parse_prepare_input(input_with(R"("raw":5000000)", R"("raw":18446744073709551615)")).value();
  EXPECT_EQ(max.amount_a.raw, std::numeric_limits<std::uint64_t>::max());

  // The whole record positionally, `tuning` left off at the end; the same with it; one short.
  const std::string values =
      std::string(R"(["w1","orca_whirlpool",[)") + kTokenA + "," + kTokenB + R"(],[1,2],[3.5,4],2.5,[7,false,true])";
  // Seven values fill every field but the trailing `tuning`, which stays at both none. `[1,2]` and
  // `[3.5,4]` are the amounts as [ui, raw], so amount_b.raw is 4. `[7,false,true]` is the safety
  // in key order, so allow_wrap_sol is true.
  auto positional = parse_prepare_input(values + "]").value();
  EXPECT_EQ(positional.provider, PoolProvider::OrcaWhirlpool);
  EXPECT_EQ(positional.amount_b.raw, 4u);
  EXPECT_EQ(positional.initial_price, 2.5);
  EXPECT_TRUE(positional.safety.allow_wrap_sol);
  // An eighth value `[10,null]` sets the limit and leaves the price none. A null eighth value is
  // refused, as a null keyed `tuning` is.
  auto tuned = parse_prepare_input(values + R"(,[10,null]])").value();
  EXPECT_EQ(tuned.tuning.compute_unit_limit, 10u);
  EXPECT_EQ(parse_prepare_input(values + ",null]").error(), "invalid type: null, expected struct PoolTxTuning");
  // With only three values the reader fails, and its message names the record's full count of
  // eight.
  EXPECT_EQ(parse_prepare_input(std::string(R"(["w1","orca_whirlpool",[)") + kTokenA + "," + kTokenB + "]]").error(),
            "invalid length 3, expected struct PoolPrepareFrontendInput with 8 elements");
  // `{}` is the eighth value, and the ninth, `1`, is one more than the record has.
  EXPECT_EQ(parse_prepare_input(values + R"(,{},1])").error(), "invalid length 9, expected fewer elements in array");

  // A parsed value reads the same as the text (a repeated key cannot be in it).
  EXPECT_EQ(read_prepare_input(*json::parse(kInput)).value(), in);
  // A string is neither an object nor an array, so the record reader refuses it with the record's
  // name.
  EXPECT_EQ(read_prepare_input(Json("x")).error(), "invalid type: string, expected struct PoolPrepareFrontendInput");
}

PoolPlan sample_plan(std::optional<double> initial_price) {
  auto input = parse_prepare_input(kInput).value();
  input.initial_price = initial_price;
  // The fixed clock keeps the plan id's trailing seconds, and with them the pinned text below,
  // stable.
  const PoolManager manager([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
  // This pubkey becomes the intent's owner and every step's `owner`, as the pinned text shows.
  return manager.build_plan_from_frontend("4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB", input).value();
}

std::string plan_text(const PoolPlan& plan) { return json::dump(Json(plan)); }

// Replaces the plan's step list.
std::string plan_with_steps(std::string_view steps) {
  // The dump writes `steps` as the plan's last key.
  std::string text = plan_text(sample_plan(std::nullopt));
  const auto at = text.find(R"("steps":)");
  // Cutting at `steps` and appending one closing brace keeps the rest of the plan and installs the
  // new list.
  return text.substr(0, at) + R"("steps":)" + std::string(steps) + "}";
}

TEST(PoolBinding, PlanRoundTripIsPinned) {
  // The price is set here so it appears both in the intent and in init_pool.
  // `normalized_initial_price` is still written as null.
  const PoolPlan plan = sample_plan(1.5);
  const std::string text = plan_text(plan);
  // The plan id joins the display name, the model text, the owner and the clock's seconds with
  // colons. amount_b's ui 7 is written as 7.0. wrap_sol's lamports repeat amount_a.raw (5000000).
  // Addresses not yet known are empty strings in init_pool, seed_liquidity and cleanup_wsol.
  EXPECT_EQ(
      text,
      R"({"plan_id":"RaydiumCpmm:cpmm:4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB:1700000000",)"
      R"("intent":{"owner":{"wallet_id":"w1","pubkey":"4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB"},)"
      R"("provider":"raydium_cpmm","model":"cpmm",)"
      R"("pair":{"a":{"mint":"So11111111111111111111111111111111111111112","decimals":9,"program":"classic","symbol":"SOL"},)"
      R"("b":{"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","decimals":6,"program":"token2022","symbol":null}},)"
      R"("amount_a":{"ui":0.005,"raw":5000000},"amount_b":{"ui":7.0,"raw":7000000},"initial_price":1.5,)"
      R"("safety":{"slippage_bps":50,"allow_create_pool":true,"allow_wrap_sol":true},)"
      R"("tuning":{"compute_unit_limit":null,"compute_unit_price_micro_lamports":null}},)"
      R"("normalized_initial_price":null,"estimated_costs":{"rent_lamports":0,"fee_lamports":0},"steps":[)"
      R"({"kind":"ensure_ata","owner":"4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB",)"
      R"("token":{"mint":"So11111111111111111111111111111111111111112","decimals":9,"program":"classic","symbol":"SOL"},)"
      R"("ata":null,"exists":null},)"
      R"({"kind":"ensure_ata","owner":"4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB",)"
      R"("token":{"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","decimals":6,"program":"token2022","symbol":null},)"
      R"("ata":null,"exists":null},)"
      R"({"kind":"wrap_sol","owner":"4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB","lamports":5000000,)"
      R"("wsol_ata":null,"temporary":true},)"
      R"({"kind":"create_pool","provider":"raydium_cpmm",)"
      R"("pair":{"a":{"mint":"So11111111111111111111111111111111111111112","decimals":9,"program":"classic","symbol":"SOL"},)"
      R"("b":{"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v","decimals":6,"program":"token2022","symbol":null}},)"
      R"("pool_address":null,"vault_a":null,"vault_b":null,"lp_mint":null},)"
      R"({"kind":"init_pool","provider":"raydium_cpmm","pool_address":"","initial_price":1.5,"fee_tier":null,)"
      R"("tick_spacing":null},)"
      R"({"kind":"seed_liquidity","provider":"raydium_cpmm","pool_address":"",)"
      R"("owner":"4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB","amount_a":{"ui":0.005,"raw":5000000},)"
      R"("amount_b":{"ui":7.0,"raw":7000000},"min_a_raw":null,"min_b_raw":null,"expected_lp_out_raw":null},)"
      R"({"kind":"cleanup_wsol","owner":"4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB","wsol_ata":""}]})");
  // Reading the dump must give an equal plan, and writing that plan again must give the same
  // bytes, so neither direction loses or reshapes a field.
  auto back = parse_plan(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, plan);
  EXPECT_EQ(plan_text(*back), text);

  // Inside the execute argument too, the plan reads back equal.
  auto execute = parse_execute_input(R"({"plan":)" + text + R"(,"walletId":"w1"})").value();
  EXPECT_EQ(execute.plan, plan);
  EXPECT_EQ(execute.wallet_id, "w1");
}

TEST(PoolBinding, PlanTable) {
  const std::string base = plan_text(sample_plan(std::nullopt));
  // The first wrap_sol step exactly as the base dump writes it, so it can be rewritten with `kind`
  // last.
  const std::string wrap = R"("kind":"wrap_sol","owner":"4EMsdKyvjvScULHYZJ5TKSDtTzd9FYbxh9Fx7WRMvjYB",)"
                           R"("lamports":5000000,"wsol_ata":null,"temporary":true)";
  // A token with no `symbol`, which reads as none.
  const std::string token = R"("token":{"mint":"M","decimals":1,"program":"classic"})";
  struct Case {
    std::string text;
    std::string want;
  };
  // `"steps":{"a":1},"x":[` turns the list into a map and makes the old list the value of an
  // unknown key `x`, so only the map is reported. A positional step counts its values after the
  // kind: `["wrap_sol","K"]` has one where WrapSolStep asks for four, and an empty array has no
  // kind at all.
  const Case cases[] = {
      {base, ""},
      {with(base, R"("kind":"wrap_sol",)", ""), "missing field `kind`"},
      {with(base, R"("kind":"wrap_sol")", R"("kind":"swap")"),
       "unknown variant `swap`, expected one of `ensure_ata`, `wrap_sol`, `create_pool`, `init_pool`, "
       "`seed_liquidity`, `cleanup_wsol`"},
      {with(base, R"("kind":"wrap_sol")", R"("kind":"Wrap_Sol")"),
       "unknown variant `Wrap_Sol`, expected one of `ensure_ata`, `wrap_sol`, `create_pool`, `init_pool`, "
       "`seed_liquidity`, `cleanup_wsol`"},
      {with(base, wrap, R"("owner":"K","lamports":1,"wsol_ata":null,"temporary":true,"kind":"wrap_sol")"), ""},
      {with(base, R"("kind":"wrap_sol")", R"("kind":"wrap_sol","kind":"wrap_sol")"), "duplicate field `kind`"},
      {with(base, R"("lamports":5000000)", R"("lamports":5000000,"lamports":1)"), "duplicate field `lamports`"},
      {with(base, R"("model":"cpmm")", R"("model":"cpmm","model":"cpmm")"), "duplicate field `model`"},
      {with(base, R"("rent_lamports":0)", R"("rent_lamports":0,"rent_lamports":0)"), "duplicate field `rent_lamports`"},
      {with(base, R"("tuning":{"compute_unit_limit":null,"compute_unit_price_micro_lamports":null})",
            R"("tuning":null)"),
       "invalid type: null, expected struct PoolTxTuning"},
      {with(base, R"("steps":[)", R"("steps":{"a":1},"x":[)"), "invalid type: map, expected a sequence"},
      // Repeats count only for the keys the step's own kind lists, wherever `kind` stands.
      {plan_with_steps(R"([{"owner":"K","token":{"mint":"M","decimals":1,"decimals":1,"program":"classic"},)"
                       R"("kind":"ensure_ata"}])"),
       "duplicate field `decimals`"},
      {plan_with_steps(R"([{"owner":"K","owner":"K",)" + token + R"(,"kind":"ensure_ata"}])"),
       "duplicate field `owner`"},
      {plan_with_steps(R"([{"kind":"wrap_sol","owner":"K","lamports":1,"token":{"decimals":1,"decimals":1}}])"), ""},
      {plan_with_steps(R"([{"kind":"ensure_ata","owner":"K",)" + token + R"(,"lamports":1,"lamports":2}])"), ""},
      {plan_with_steps(R"([{"kind":"ensure_ata","owner":"K",)" + token +
                       R"(,"ata":null,"exists":true,"extra":[1,{"a":2}]}])"),
       ""},
      {plan_with_steps(R"([{"kind":"init_pool","provider":"raydium_cpmm","pool_address":""}])"),
       "missing field `initial_price`"},
      {plan_with_steps(R"([{"kind":"cleanup_wsol","owner":"K"}])"), "missing field `wsol_ata`"},
      {plan_with_steps(R"(["x"])"), "invalid type: string, expected internally tagged enum PoolStep"},
      {plan_with_steps(R"([null])"), "invalid type: null, expected internally tagged enum PoolStep"},
      {plan_with_steps(R"([{"kind":5}])"), "invalid type: integer `5`, expected variant identifier"},
      // A step positionally: its kind, then its record's values.
      {plan_with_steps(R"([["wrap_sol","K",5,null,null],["cleanup_wsol","K",""]])"), ""},
      {plan_with_steps(R"([["wrap_sol","K"]])"), "invalid length 1, expected struct WrapSolStep with 4 elements"},
      {plan_with_steps(R"([["cleanup_wsol","K","",1]])"), "invalid length 3, expected fewer elements in array"},
      {plan_with_steps(R"([[]])"), "missing field `kind`"},
      {plan_with_steps(R"([["ensure_ata","K",{"mint":"M","decimals":1,"decimals":2,"program":"classic"},null,null]])"),
       "duplicate field `decimals`"},
  };
  // Same rule as the prepare table: the exact error, or an empty string for success.
  for (const auto& c : cases) {
    auto r = parse_plan(c.text);
    EXPECT_EQ(r ? "" : r.error(), c.want) << c.text;
  }
}

TEST(PoolBinding, StepsReadBackWithTheirNulls) {
  // The u64 maximum survives the read. Absent optionals read as none. The unknown nested `x` is
  // dropped, so nothing of it is written back.
  auto plan =
      parse_plan(
          plan_with_steps(R"([{"kind":"wrap_sol","owner":"K","lamports":18446744073709551615},)"
                          R"({"kind":"ensure_ata","owner":"K","token":{"mint":"M","decimals":1,"program":"classic"},)"
                          R"("x":{"deep":[{"y":1}]}}])"))
          .value();
  ASSERT_EQ(plan.steps.size(), 2u);
  // Both none fields come back as explicit nulls, after the three given keys.
  EXPECT_EQ(json::dump(Json(plan.steps[0])),
            R"({"kind":"wrap_sol","owner":"K","lamports":18446744073709551615,"wsol_ata":null,"temporary":null})");
  EXPECT_EQ(json::dump(Json(plan.steps[1])),
            R"({"kind":"ensure_ata","owner":"K","token":{"mint":"M","decimals":1,"program":"classic","symbol":null},)"
            R"("ata":null,"exists":null})");

  // An intent without `tuning` is written with both of its keys.
  std::string base = plan_text(sample_plan(std::nullopt));
  // With `tuning` cut out, the intent reads with both fields none. Rewriting it equals the base,
  // which wrote those fields as nulls.
  auto untuned =
      parse_plan(with(base, R"(,"tuning":{"compute_unit_limit":null,"compute_unit_price_micro_lamports":null})", ""))
          .value();
  EXPECT_EQ(plan_text(untuned), base);
}

TEST(PoolBinding, ExecuteInputAndResponse) {
  const std::string plan = plan_text(sample_plan(std::nullopt));
  // The execute argument refuses its own repeated `walletId` just as the prepare argument does.
  EXPECT_EQ(parse_execute_input(R"({"walletId":"a","walletId":"b","plan":)" + plan + "}").error(),
            "duplicate field `walletId`");
  EXPECT_EQ(parse_execute_input(R"({"walletId":"a"})").error(), "missing field `plan`");
  EXPECT_EQ(parse_execute_input(R"({"walletId":"a","plan":null})").error(),
            "invalid type: null, expected struct PoolPlan");
  // The execute argument positionally: wallet id, then the plan.
  EXPECT_EQ(parse_execute_input(R"(["a",)" + plan + "]").value().wallet_id, "a");

  // Empty signatures are written as an empty array, and absent addresses as null.
  EXPECT_EQ(json::dump(Json(PoolExecuteResponse{"raydium_cpmm:x", {}, std::nullopt, std::nullopt})),
            R"({"op_id":"raydium_cpmm:x","signatures":[],"pool_address":null,"lp_mint":null})");
  EXPECT_EQ(json::dump(Json(PoolExecuteResponse{"o", {"s1"}, "P", "L"})),
            R"({"op_id":"o","signatures":["s1"],"pool_address":"P","lp_mint":"L"})");

  // Floats that JSON cannot carry are written as null.
  PoolPlan odd = sample_plan(std::numeric_limits<double>::quiet_NaN());
  odd.intent.amount_a.ui = std::numeric_limits<double>::infinity();
  const Json written(odd);
  EXPECT_TRUE(written["intent"]["initial_price"].is_null());
  EXPECT_TRUE(written["intent"]["amount_a"]["ui"].is_null());
}

}  // namespace
}  // namespace halvek::pool
