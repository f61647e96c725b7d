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

using json::kIsList;
using json::kIsOptional;
using json::Unwrap;

// Enumerations: their JSON names in declaration order.
template <class E>
struct EnumNames;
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

template <class E>
concept Enumeration = requires { EnumNames<E>::names; };

constexpr std::array<std::string_view, 6> kStepKinds{"ensure_ata",  "wrap_sol",       "create_pool",
                                                     "init_pool",   "seed_liquidity", "cleanup_wsol"};
constexpr std::string_view kKindKey = "kind";

// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
std::string expected_names(std::span<const std::string_view> names) {
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string s = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += ", ";
    s += quoted(names[i]);
  }
  return s;
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  return "unknown variant `" + std::string(text) + "`, expected " + expected_names(names);
}

std::optional<std::size_t> index_of(std::string_view text, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

// A unit variant by its exact name, or (as the binding also takes it) an object whose one key is
// that name with a null value.
template <Enumeration E>
std::expected<E, std::string> read_enum(const Json& value) {
  const auto& names = EnumNames<E>::names;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto i = index_of(text, names)) return static_cast<E>(*i);
    return std::unexpected(unknown_variant(text, names));
  }
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    const auto it = value.begin();
    auto i = index_of(it.key(), names);
    if (!i) return std::unexpected(unknown_variant(it.key(), names));
    if (!it.value().is_null()) return std::unexpected(json::invalid_type(it.value(), "unit"));
    return static_cast<E>(*i);
  }
  return std::unexpected(json::invalid_type(value, "string or map"));
}

template <Enumeration E>
std::string_view enum_text(E e) {
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

// One field of a record: its key, how absence reads, and its reader and writer.
template <class R>
struct Field {
  std::string_view name;
  bool required;   // absent: "missing field"
  bool defaulted;  // absent (also at the end of the array form): the default value; null refused
  std::optional<std::string> (*read)(R&, const Json&);
  Json (*write)(const R&);
  const json::Shape* (*nested)();
  bool list;
};

template <auto Member>
struct MemberOf;
template <class R, class T, T R::*M>
struct MemberOf<M> {
  using Record = R;
  using Type = T;
};

template <class T>
std::expected<T, std::string> read_value(const Json& value);
template <class T>
Json write_value(const T& value);
template <class T>
const json::Shape* nested_shape();

enum class Absent { Fails, Default };

template <auto Member, Absent A = Absent::Fails>
Field<typename MemberOf<Member>::Record> field(std::string_view name) {
  using R = typename MemberOf<Member>::Record;
  using T = typename MemberOf<Member>::Type;
  return Field<R>{
      name,
      !kIsOptional<T> && A == Absent::Fails,
      A == Absent::Default,
      [](R& r, const Json& v) -> std::optional<std::string> {
        auto x = read_value<T>(v);
        if (!x) return std::move(x).error();
        r.*Member = std::move(*x);
        return std::nullopt;
      },
      [](const R& r) { return write_value(r.*Member); },
      &nested_shape<T>,
      kIsList<T>,
  };
}

// Every record's name and fields, in declaration order.
template <class R>
struct Table;

template <class R>
concept Record = requires { Table<R>::name; };

#define HALVEK_POOL_RECORD(R, ...)                                   \
  template <>                                                        \
  struct Table<R> {                                                  \
    static constexpr std::string_view name = #R;                     \
    static const std::vector<Field<R>>& fields() {                   \
      static const std::vector<Field<R>> f{__VA_ARGS__};             \
      return f;                                                      \
    }                                                                \
  }

HALVEK_POOL_RECORD(PoolToken, field<&PoolToken::mint>("mint"), field<&PoolToken::decimals>("decimals"),
                   field<&PoolToken::program>("program"), field<&PoolToken::symbol>("symbol"));
HALVEK_POOL_RECORD(PoolPair, field<&PoolPair::a>("a"), field<&PoolPair::b>("b"));
HALVEK_POOL_RECORD(PoolAmount, field<&PoolAmount::ui>("ui"), field<&PoolAmount::raw>("raw"));
HALVEK_POOL_RECORD(PoolSafety, field<&PoolSafety::slippage_bps>("slippage_bps"),
                   field<&PoolSafety::allow_create_pool>("allow_create_pool"),
                   field<&PoolSafety::allow_wrap_sol>("allow_wrap_sol"));
HALVEK_POOL_RECORD(PoolTxTuning, field<&PoolTxTuning::compute_unit_limit>("compute_unit_limit"),
                   field<&PoolTxTuning::compute_unit_price_micro_lamports>("compute_unit_price_micro_lamports"));
HALVEK_POOL_RECORD(PoolEstimatedCosts, field<&PoolEstimatedCosts::rent_lamports>("rent_lamports"),
                   field<&PoolEstimatedCosts::fee_lamports>("fee_lamports"));
HALVEK_POOL_RECORD(PoolOwner, field<&PoolOwner::wallet_id>("wallet_id"), field<&PoolOwner::pubkey>("pubkey"));
HALVEK_POOL_RECORD(PoolPrepareFrontendInput, field<&PoolPrepareFrontendInput::wallet_id>("walletId"),
                   field<&PoolPrepareFrontendInput::provider>("provider"),
                   field<&PoolPrepareFrontendInput::pair>("pair"),
                   field<&PoolPrepareFrontendInput::amount_a>("amount_a"),
                   field<&PoolPrepareFrontendInput::amount_b>("amount_b"),
                   field<&PoolPrepareFrontendInput::initial_price>("initial_price"),
                   field<&PoolPrepareFrontendInput::safety>("safety"),
                   field<&PoolPrepareFrontendInput::tuning, Absent::Default>("tuning"));
HALVEK_POOL_RECORD(PoolIntent, field<&PoolIntent::owner>("owner"), field<&PoolIntent::provider>("provider"),
                   field<&PoolIntent::model>("model"), field<&PoolIntent::pair>("pair"),
                   field<&PoolIntent::amount_a>("amount_a"), field<&PoolIntent::amount_b>("amount_b"),
                   field<&PoolIntent::initial_price>("initial_price"), field<&PoolIntent::safety>("safety"),
                   field<&PoolIntent::tuning, Absent::Default>("tuning"));
HALVEK_POOL_RECORD(EnsureAtaStep, field<&EnsureAtaStep::owner>("owner"), field<&EnsureAtaStep::token>("token"),
                   field<&EnsureAtaStep::ata>("ata"), field<&EnsureAtaStep::exists>("exists"));
HALVEK_POOL_RECORD(WrapSolStep, field<&WrapSolStep::owner>("owner"), field<&WrapSolStep::lamports>("lamports"),
                   field<&WrapSolStep::wsol_ata>("wsol_ata"), field<&WrapSolStep::temporary>("temporary"));
HALVEK_POOL_RECORD(CreatePoolStep, field<&CreatePoolStep::provider>("provider"),
                   field<&CreatePoolStep::pair>("pair"), field<&CreatePoolStep::pool_address>("pool_address"),
                   field<&CreatePoolStep::vault_a>("vault_a"), field<&CreatePoolStep::vault_b>("vault_b"),
                   field<&CreatePoolStep::lp_mint>("lp_mint"));
HALVEK_POOL_RECORD(InitPoolStep, field<&InitPoolStep::provider>("provider"),
                   field<&InitPoolStep::pool_address>("pool_address"),
                   field<&InitPoolStep::initial_price>("initial_price"), field<&InitPoolStep::fee_tier>("fee_tier"),
                   field<&InitPoolStep::tick_spacing>("tick_spacing"));
HALVEK_POOL_RECORD(SeedLiquidityStep, field<&SeedLiquidityStep::provider>("provider"),
                   field<&SeedLiquidityStep::pool_address>("pool_address"),
                   field<&SeedLiquidityStep::owner>("owner"), field<&SeedLiquidityStep::amount_a>("amount_a"),
                   field<&SeedLiquidityStep::amount_b>("amount_b"),
                   field<&SeedLiquidityStep::min_a_raw>("min_a_raw"),
                   field<&SeedLiquidityStep::min_b_raw>("min_b_raw"),
                   field<&SeedLiquidityStep::expected_lp_out_raw>("expected_lp_out_raw"));
HALVEK_POOL_RECORD(CleanupWsolStep, field<&CleanupWsolStep::owner>("owner"),
                   field<&CleanupWsolStep::wsol_ata>("wsol_ata"));
HALVEK_POOL_RECORD(PoolPlan, field<&PoolPlan::plan_id>("plan_id"), field<&PoolPlan::intent>("intent"),
                   field<&PoolPlan::normalized_initial_price>("normalized_initial_price"),
                   field<&PoolPlan::estimated_costs>("estimated_costs"), field<&PoolPlan::steps>("steps"));
HALVEK_POOL_RECORD(PoolExecuteFrontendInput, field<&PoolExecuteFrontendInput::wallet_id>("walletId"),
                   field<&PoolExecuteFrontendInput::plan>("plan"));
HALVEK_POOL_RECORD(PoolExecuteResponse, field<&PoolExecuteResponse::op_id>("op_id"),
                   field<&PoolExecuteResponse::signatures>("signatures"),
                   field<&PoolExecuteResponse::pool_address>("pool_address"),
                   field<&PoolExecuteResponse::lp_mint>("lp_mint"));

#undef HALVEK_POOL_RECORD

template <Record R>
const json::Shape& shape_of() {
  static const json::Shape shape = [] {
    json::Shape s;
    for (const auto& f : Table<R>::fields()) s.keys.push_back({f.name, f.nested(), f.list});
    s.positional = true;
    return s;
  }();
  return shape;
}

const json::Shape& step_shape() {
  static const json::Shape shape = [] {
    json::Shape s;
    s.tag = kKindKey;
    s.variants = {{kStepKinds[0], &shape_of<EnsureAtaStep>()},  {kStepKinds[1], &shape_of<WrapSolStep>()},
                  {kStepKinds[2], &shape_of<CreatePoolStep>()}, {kStepKinds[3], &shape_of<InitPoolStep>()},
                  {kStepKinds[4], &shape_of<SeedLiquidityStep>()}, {kStepKinds[5], &shape_of<CleanupWsolStep>()}};
    return s;
  }();
  return shape;
}

template <class T>
const json::Shape* nested_shape() {
  using Inner = typename Unwrap<T>::type;
  if constexpr (Record<Inner>)
    return &shape_of<Inner>();
  else if constexpr (std::same_as<Inner, PoolStep>)
    return &step_shape();
  else
    return nullptr;
}

// The fields of R from an object (any order, unknown keys skipped, missing ones checked after)
// or from `value[offset...]` of an array (every field in order; a defaulted one may be left off
// at the end). `record` names it in messages.
template <Record R>
std::expected<R, std::string> read_fields(const Json& value, std::size_t offset) {
  const auto& fields = Table<R>::fields();
  R out{};
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != it.key()) continue;
        seen[i] = true;
        if (auto error = fields[i].read(out, it.value())) return std::unexpected(std::move(*error));
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].required) return std::unexpected(json::missing_field(fields[i].name));
    return out;
  }
  const std::size_t given = value.size() - offset;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= given) {
      if (fields[i].defaulted) continue;
      return std::unexpected("invalid length " + std::to_string(given) + ", expected struct " +
                             std::string(Table<R>::name) + " with " + std::to_string(fields.size()) + " elements");
    }
    if (auto error = fields[i].read(out, value[offset + i])) return std::unexpected(std::move(*error));
  }
  if (given > fields.size())
    return std::unexpected("invalid length " + std::to_string(given) + ", expected fewer elements in array");
  return out;
}

template <Record R>
std::expected<R, std::string> read_record(const Json& value) {
  if (!value.is_object() && !value.is_array())
    return std::unexpected(json::invalid_type(value, "struct " + std::string(Table<R>::name)));
  return read_fields<R>(value, 0);
}

template <std::size_t I = 0>
std::expected<PoolStep, std::string> read_step_variant(std::size_t kind, const Json& value, std::size_t offset) {
  if constexpr (I + 1 < std::variant_size_v<PoolStep>) {
    if (kind != I) return read_step_variant<I + 1>(kind, value, offset);
  }
  using S = std::variant_alternative_t<I, PoolStep>;
  auto step = read_fields<S>(value, offset);
  if (!step) return std::unexpected(std::move(step).error());
  return PoolStep(std::in_place_index<I>, std::move(*step));
}

// The tag is checked before any field, wherever it stands in the object.
std::expected<std::size_t, std::string> read_kind(const Json& tag) {
  if (!tag.is_string()) return std::unexpected(json::invalid_type(tag, "variant identifier"));
  const auto& text = tag.get_ref<const std::string&>();
  if (auto i = index_of(text, kStepKinds)) return *i;
  return std::unexpected(unknown_variant(text, kStepKinds));
}

std::expected<PoolStep, std::string> read_step(const Json& value) {
  if (value.is_object()) {
    const auto it = value.find(kKindKey);
    if (it == value.end()) return std::unexpected(json::missing_field(kKindKey));
    HALVEK_TRY(kind, read_kind(*it));
    return read_step_variant(kind, value, 0);
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(json::missing_field(kKindKey));
    HALVEK_TRY(kind, read_kind(value[0]));
    return read_step_variant(kind, value, 1);
  }
  return std::unexpected(json::invalid_type(value, "internally tagged enum PoolStep"));
}

template <class T>
std::expected<T, std::string> read_value(const Json& value) {
  if constexpr (Enumeration<T>)
    return read_enum<T>(value);
  else if constexpr (std::same_as<T, PoolStep>)
    return read_step(value);
  else if constexpr (Record<T>)
    return read_record<T>(value);
  else
    return json::read_field_value<T>(
        value, []<class U>(std::type_identity<U>, const Json& inner) { return read_value<U>(inner); });
}

template <Record R>
void write_fields(Json& j, const R& record) {
  for (const auto& f : Table<R>::fields()) j[std::string(f.name)] = f.write(record);
}

template <class T>
Json write_value(const T& value) {
  if constexpr (std::same_as<T, double>)
    return std::isfinite(value) ? Json(value) : Json(nullptr);
  else if constexpr (Enumeration<T>)
    return Json(std::string(enum_text(value)));
  else if constexpr (std::same_as<T, PoolStep>) {
    Json j = Json::object();
    j[std::string(kKindKey)] = std::string(kind_of(value));
    std::visit([&](const auto& step) { write_fields(j, step); }, value);
    return j;
  } else if constexpr (Record<T>) {
    Json j = Json::object();
    write_fields(j, value);
    return j;
  } else {
    return json::write_field_value(value, [](const auto& inner) { return write_value(inner); });
  }
}

template <Record R>
std::expected<R, std::string> parse_text(std::string_view text) {
  HALVEK_TRY(value, json::parse_record(text, shape_of<R>()));
  return read_record<R>(value);
}

}  // namespace

std::string_view to_text(PoolProvider provider) { return enum_text(provider); }
std::string_view to_text(PoolModel model) { return enum_text(model); }
std::string_view to_text(TokenProgramKind kind) { return enum_text(kind); }

std::string_view display_name(PoolProvider provider) {
  static constexpr std::array<std::string_view, 4> names{"RaydiumCpmm", "OrcaWhirlpool", "RaydiumClmm",
                                                         "MeteoraDlmm"};
  return names[static_cast<std::size_t>(provider)];
}

PoolModel model_of(PoolProvider provider) {
  switch (provider) {
    case PoolProvider::RaydiumCpmm: return PoolModel::Cpmm;
    case PoolProvider::OrcaWhirlpool:
    case PoolProvider::RaydiumClmm: return PoolModel::Clmm;
    case PoolProvider::MeteoraDlmm: return PoolModel::Dlmm;
  }
  return PoolModel::Cpmm;
}

std::string_view kind_of(const PoolStep& step) { return kStepKinds[step.index()]; }

std::expected<PoolPrepareFrontendInput, std::string> read_prepare_input(const Json& value) {
  return read_record<PoolPrepareFrontendInput>(value);
}
std::expected<PoolExecuteFrontendInput, std::string> read_execute_input(const Json& value) {
  return read_record<PoolExecuteFrontendInput>(value);
}
std::expected<PoolPlan, std::string> read_plan(const Json& value) { return read_record<PoolPlan>(value); }

std::expected<PoolPrepareFrontendInput, std::string> parse_prepare_input(std::string_view text) {
  return parse_text<PoolPrepareFrontendInput>(text);
}
std::expected<PoolExecuteFrontendInput, std::string> parse_execute_input(std::string_view text) {
  return parse_text<PoolExecuteFrontendInput>(text);
}
std::expected<PoolPlan, std::string> parse_plan(std::string_view text) { return parse_text<PoolPlan>(text); }

const json::Shape& prepare_input_shape() { return shape_of<PoolPrepareFrontendInput>(); }
const json::Shape& execute_input_shape() { return shape_of<PoolExecuteFrontendInput>(); }

void to_json(Json& j, const PoolPlan& plan) { j = write_value(plan); }
void to_json(Json& j, const PoolExecuteResponse& response) { j = write_value(response); }
void to_json(Json& j, const PoolPrepareFrontendInput& input) { j = write_value(input); }
void to_json(Json& j, const PoolExecuteFrontendInput& input) { j = write_value(input); }
void to_json(Json& j, const PoolStep& step) { j = write_value(step); }

}  // namespace halvek::pool
