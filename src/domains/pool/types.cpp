/*
 * Maps the pool domain types to and from JSON. Enums read and write as names from `EnumNames`
 * tables, and most structs are declared field by field through `HALVEK_JSON_RECORD`. `PoolStep` is
 * a tagged variant whose `kind` names the alternative: `read_json` finds the tag in an object or
 * at the head of an array, `read_step_variant` reads that alternative's fields, and `write_json`
 * emits the tag first. Each name table is indexed by enumerator or alternative position, so its
 * order must match the declarations.
 */
#include "domains/pool/types.hpp"

#include <array>
#include <cmath>
#include <concepts>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/json/record.hpp"
#include "platform/util/try.hpp"

namespace halvek::pool {
namespace {

// Enumerations: their JSON names in declaration order.
template <class E>
struct EnumNames;
// The position in `names` is the enumerator's value: reading casts the position to the enum, and
// writing indexes by the enum's value. A new enumerator needs its name at the same position and a
// larger array size.
template <>
struct EnumNames<PoolProvider> {
  static constexpr std::array<std::string_view, 4> names{"raydium_cpmm", "orca_whirlpool", "raydium_clmm",
                                                         "meteora_dlmm"};
};
template <>
struct EnumNames<PoolModel> {
  static constexpr std::array<std::string_view, 3> names{"cpmm", "clmm", "dlmm"};
};
template <>
struct EnumNames<TokenProgramKind> {
  static constexpr std::array<std::string_view, 2> names{"classic", "token2022"};
};

// Limits the generic enum reader and writer below to types that have a `names` table.
template <class E>
concept Enumeration = requires {
  EnumNames<E>::names;
};

// Position i must name `PoolStep` alternative i. `kind_of`, `read_step_variant` and `step_shape`
// all rely on this.
constexpr std::array<std::string_view, 6> kStepKinds{"ensure_ata", "wrap_sol",       "create_pool",
                                                     "init_pool",  "seed_liquidity", "cleanup_wsol"};
constexpr std::string_view kKindKey = "kind";

template <Enumeration E>
std::expected<E, std::string> read_enum(const Json& value) {
  // `read_variant` yields the matching position, which is cast straight to the enum.
  HALVEK_TRY(i, json::read_variant(value, EnumNames<E>::names));
  return static_cast<E>(i);
}

template <Enumeration E>
std::string_view enum_text(E e) {
  // The enumerator's value indexes the names table, so no search is needed.
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

// The tag is checked before any field, wherever it stands in the object.
std::expected<std::size_t, std::string> read_kind(const Json& tag) {
  // A non-string tag fails as a bad type. An unknown string fails with a message that can list the
  // six valid kinds.
  if (!tag.is_string()) return std::unexpected(json::invalid_type(tag, "variant identifier"));
  const auto& text = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kStepKinds.size(); ++i)
    if (kStepKinds[i] == text) return i;
  return std::unexpected(json::unknown_variant(text, kStepKinds));
}

}  // namespace

template <Enumeration E>
std::expected<E, std::string> read_json(std::type_identity<E>, const Json& value) {
  return read_enum<E>(value);
}
template <Enumeration E>
Json write_json(const E& value) {
  return Json(std::string(enum_text(value)));
}

using json::Absent;
using json::field;
using json::Style;

HALVEK_JSON_RECORD(PoolToken, "PoolToken", AsWritten, field<&PoolToken::mint>("mint"),
                   field<&PoolToken::decimals>("decimals"), field<&PoolToken::program>("program"),
                   field<&PoolToken::symbol>("symbol"));
HALVEK_JSON_RECORD(PoolPair, "PoolPair", AsWritten, field<&PoolPair::a>("a"), field<&PoolPair::b>("b"));
HALVEK_JSON_RECORD(PoolAmount, "PoolAmount", AsWritten, field<&PoolAmount::ui>("ui"), field<&PoolAmount::raw>("raw"));
HALVEK_JSON_RECORD(PoolSafety, "PoolSafety", AsWritten, field<&PoolSafety::slippage_bps>("slippage_bps"),
                   field<&PoolSafety::allow_create_pool>("allow_create_pool"),
                   field<&PoolSafety::allow_wrap_sol>("allow_wrap_sol"));
HALVEK_JSON_RECORD(PoolTxTuning, "PoolTxTuning", AsWritten,
                   field<&PoolTxTuning::compute_unit_limit>("compute_unit_limit"),
                   field<&PoolTxTuning::compute_unit_price_micro_lamports>("compute_unit_price_micro_lamports"));
HALVEK_JSON_RECORD(PoolEstimatedCosts, "PoolEstimatedCosts", AsWritten,
                   field<&PoolEstimatedCosts::rent_lamports>("rent_lamports"),
                   field<&PoolEstimatedCosts::fee_lamports>("fee_lamports"));
HALVEK_JSON_RECORD(PoolOwner, "PoolOwner", AsWritten, field<&PoolOwner::wallet_id>("wallet_id"),
                   field<&PoolOwner::pubkey>("pubkey"));
// Unlike the other keys, the wallet id is written as "walletId". Only `tuning` may be absent; a
// missing `tuning` gives its default value.
HALVEK_JSON_RECORD(PoolPrepareFrontendInput, "PoolPrepareFrontendInput", AsWritten,
                   field<&PoolPrepareFrontendInput::wallet_id>("walletId"),
                   field<&PoolPrepareFrontendInput::provider>("provider"),
                   field<&PoolPrepareFrontendInput::pair>("pair"),
                   field<&PoolPrepareFrontendInput::amount_a>("amount_a"),
                   field<&PoolPrepareFrontendInput::amount_b>("amount_b"),
                   field<&PoolPrepareFrontendInput::initial_price>("initial_price"),
                   field<&PoolPrepareFrontendInput::safety>("safety"),
                   field<&PoolPrepareFrontendInput::tuning, Absent::Default>("tuning"));
// As in the prepare input, a missing `tuning` gives its default, and every other field is
// required.
HALVEK_JSON_RECORD(PoolIntent, "PoolIntent", AsWritten, field<&PoolIntent::owner>("owner"),
                   field<&PoolIntent::provider>("provider"), field<&PoolIntent::model>("model"),
                   field<&PoolIntent::pair>("pair"), field<&PoolIntent::amount_a>("amount_a"),
                   field<&PoolIntent::amount_b>("amount_b"), field<&PoolIntent::initial_price>("initial_price"),
                   field<&PoolIntent::safety>("safety"), field<&PoolIntent::tuning, Absent::Default>("tuning"));
// The step records carry no `kind` field; the `PoolStep` reader and writer below add and consume
// the tag.
HALVEK_JSON_RECORD(EnsureAtaStep, "EnsureAtaStep", AsWritten, field<&EnsureAtaStep::owner>("owner"),
                   field<&EnsureAtaStep::token>("token"), field<&EnsureAtaStep::ata>("ata"),
                   field<&EnsureAtaStep::exists>("exists"));
HALVEK_JSON_RECORD(WrapSolStep, "WrapSolStep", AsWritten, field<&WrapSolStep::owner>("owner"),
                   field<&WrapSolStep::lamports>("lamports"), field<&WrapSolStep::wsol_ata>("wsol_ata"),
                   field<&WrapSolStep::temporary>("temporary"));
HALVEK_JSON_RECORD(CreatePoolStep, "CreatePoolStep", AsWritten, field<&CreatePoolStep::provider>("provider"),
                   field<&CreatePoolStep::pair>("pair"), field<&CreatePoolStep::pool_address>("pool_address"),
                   field<&CreatePoolStep::vault_a>("vault_a"), field<&CreatePoolStep::vault_b>("vault_b"),
                   field<&CreatePoolStep::lp_mint>("lp_mint"));
HALVEK_JSON_RECORD(InitPoolStep, "InitPoolStep", AsWritten, field<&InitPoolStep::provider>("provider"),
                   field<&InitPoolStep::pool_address>("pool_address"),
                   field<&InitPoolStep::initial_price>("initial_price"), field<&InitPoolStep::fee_tier>("fee_tier"),
                   field<&InitPoolStep::tick_spacing>("tick_spacing"));
HALVEK_JSON_RECORD(SeedLiquidityStep, "SeedLiquidityStep", AsWritten, field<&SeedLiquidityStep::provider>("provider"),
                   field<&SeedLiquidityStep::pool_address>("pool_address"), field<&SeedLiquidityStep::owner>("owner"),
                   field<&SeedLiquidityStep::amount_a>("amount_a"), field<&SeedLiquidityStep::amount_b>("amount_b"),
                   field<&SeedLiquidityStep::min_a_raw>("min_a_raw"), field<&SeedLiquidityStep::min_b_raw>("min_b_raw"),
                   field<&SeedLiquidityStep::expected_lp_out_raw>("expected_lp_out_raw"));
HALVEK_JSON_RECORD(CleanupWsolStep, "CleanupWsolStep", AsWritten, field<&CleanupWsolStep::owner>("owner"),
                   field<&CleanupWsolStep::wsol_ata>("wsol_ata"));

namespace {

template <std::size_t I = 0>
std::expected<PoolStep, std::string> read_step_variant(std::size_t kind, const Json& value, std::size_t offset) {
  if constexpr (I + 1 < std::variant_size_v<PoolStep>) {
    if (kind != I) return read_step_variant<I + 1>(kind, value, offset);
  }
  using S = std::variant_alternative_t<I, PoolStep>;
  HALVEK_TRY(step, json::read_fields<S>(value, offset));
  return PoolStep(std::in_place_index<I>, std::move(step));
}

const json::Shape& step_shape() {
  // Built once. It records the tag key and each kind's field shape, in the order of `kStepKinds`.
  static const json::Shape shape = [] {
    json::Shape s;
    s.tag = kKindKey;
    s.variants = {
        {kStepKinds[0], &json::shape_of<EnsureAtaStep>()},     {kStepKinds[1], &json::shape_of<WrapSolStep>()},
        {kStepKinds[2], &json::shape_of<CreatePoolStep>()},    {kStepKinds[3], &json::shape_of<InitPoolStep>()},
        {kStepKinds[4], &json::shape_of<SeedLiquidityStep>()}, {kStepKinds[5], &json::shape_of<CleanupWsolStep>()}};
    return s;
  }();
  return shape;
}

}  // namespace

// A step: its tag `kind` first (an object's key, or an array's first value), then the fields of
// the variant it names.
std::expected<PoolStep, std::string> read_json(std::type_identity<PoolStep>, const Json& value) {
  // The tag is found by key, so it may stand anywhere in the object.
  if (value.is_object()) {
    const auto it = value.find(kKindKey);
    if (it == value.end()) return std::unexpected(json::missing_field(kKindKey));
    HALVEK_TRY(kind, read_kind(*it));
    return read_step_variant(kind, value, 0);
  }
  if (value.is_array()) {
    // In an array the tag is the first element, so an empty array lacks it. For example,
    // ["cleanup_wsol", owner, wsol_ata] reads the two fields from positions 1 and 2.
    if (value.empty()) return std::unexpected(json::missing_field(kKindKey));
    HALVEK_TRY(kind, read_kind(value[0]));
    return read_step_variant(kind, value, 1);
  }
  return std::unexpected(json::invalid_type(value, "internally tagged enum PoolStep"));
}

Json write_json(const PoolStep& step) {
  Json j = Json::object();
  // `emplace_back` on the underlying object puts `kind` ahead of the fields that follow.
  j.get_ref<Json::object_t&>().emplace_back(std::string(kKindKey), std::string(kind_of(step)));
  std::visit([&](const auto& s) { json::write_fields(j, s); }, step);
  return j;
}

const json::Shape* json_shape(std::type_identity<PoolStep>) { return &step_shape(); }

// `steps` is a list of `PoolStep` values, so it goes through the tagged reader and writer above.
HALVEK_JSON_RECORD(PoolPlan, "PoolPlan", AsWritten, field<&PoolPlan::plan_id>("plan_id"),
                   field<&PoolPlan::intent>("intent"),
                   field<&PoolPlan::normalized_initial_price>("normalized_initial_price"),
                   field<&PoolPlan::estimated_costs>("estimated_costs"), field<&PoolPlan::steps>("steps"));
HALVEK_JSON_RECORD(PoolExecuteFrontendInput, "PoolExecuteFrontendInput", AsWritten,
                   field<&PoolExecuteFrontendInput::wallet_id>("walletId"),
                   field<&PoolExecuteFrontendInput::plan>("plan"));
HALVEK_JSON_RECORD(PoolExecuteResponse, "PoolExecuteResponse", AsWritten, field<&PoolExecuteResponse::op_id>("op_id"),
                   field<&PoolExecuteResponse::signatures>("signatures"),
                   field<&PoolExecuteResponse::pool_address>("pool_address"),
                   field<&PoolExecuteResponse::lp_mint>("lp_mint"));

std::string_view to_text(PoolProvider provider) { return enum_text(provider); }
std::string_view to_text(PoolModel model) { return enum_text(model); }
std::string_view to_text(TokenProgramKind kind) { return enum_text(kind); }

// These display names are indexed by enum value, so they must follow the same order as the JSON
// names.
std::string_view display_name(PoolProvider provider) {
  static constexpr std::array<std::string_view, 4> names{"RaydiumCpmm", "OrcaWhirlpool", "RaydiumClmm", "MeteoraDlmm"};
  return names[static_cast<std::size_t>(provider)];
}

// Raydium CPMM is constant-product, Orca Whirlpool and Raydium CLMM are concentrated, and Meteora
// DLMM is DLMM. The return after the switch covers values outside the named enumerators.
PoolModel model_of(PoolProvider provider) {
  switch (provider) {
    case PoolProvider::RaydiumCpmm:
      return PoolModel::Cpmm;
    case PoolProvider::OrcaWhirlpool:
    case PoolProvider::RaydiumClmm:
      return PoolModel::Clmm;
    case PoolProvider::MeteoraDlmm:
      return PoolModel::Dlmm;
  }
  return PoolModel::Cpmm;
}

// Uses the alternative index, so the kind name always matches the alternative held.
std::string_view kind_of(const PoolStep& step) { return kStepKinds[step.index()]; }

// The `read_*` functions take an already parsed `Json`; the `parse_*` functions below start from
// text.
std::expected<PoolPrepareFrontendInput, std::string> read_prepare_input(const Json& value) {
  return json::read_record<PoolPrepareFrontendInput>(value);
}
std::expected<PoolExecuteFrontendInput, std::string> read_execute_input(const Json& value) {
  return json::read_record<PoolExecuteFrontendInput>(value);
}
std::expected<PoolPlan, std::string> read_plan(const Json& value) { return json::read_record<PoolPlan>(value); }

std::expected<PoolPrepareFrontendInput, std::string> parse_prepare_input(std::string_view text) {
  return json::parse_record_as<PoolPrepareFrontendInput>(text);
}
std::expected<PoolExecuteFrontendInput, std::string> parse_execute_input(std::string_view text) {
  return json::parse_record_as<PoolExecuteFrontendInput>(text);
}
std::expected<PoolPlan, std::string> parse_plan(std::string_view text) { return json::parse_record_as<PoolPlan>(text); }

// Shapes of the two frontend inputs, which come from their record declarations above.
const json::Shape& prepare_input_shape() { return json::shape_of<PoolPrepareFrontendInput>(); }
const json::Shape& execute_input_shape() { return json::shape_of<PoolExecuteFrontendInput>(); }

// Each `to_json` overload replaces `j` with the result of `json::write_value` for that type.
void to_json(Json& j, const PoolPlan& plan) { j = json::write_value(plan); }
void to_json(Json& j, const PoolExecuteResponse& response) { j = json::write_value(response); }
void to_json(Json& j, const PoolPrepareFrontendInput& input) { j = json::write_value(input); }
void to_json(Json& j, const PoolExecuteFrontendInput& input) { j = json::write_value(input); }
void to_json(Json& j, const PoolStep& step) { j = json::write_value(step); }

}  // namespace halvek::pool
