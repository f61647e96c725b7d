#pragma once
// Pool plans as JSON: what the caller asks for, the plan handed out and back, and the answer of
// an execution. Writing puts every key in declaration order (`kind` first in a step), an absent
// value as null and a non-finite float as null. Reading takes keys in any order, skips unknown
// keys at every level, refuses a listed key given twice, takes integers only within their width
// and enumerations only by their exact names, and also takes each record as an array of its
// values in key order. Messages are the reader's, with no path or position.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/json.hpp"

namespace halvek::pool {

using json::Json;

enum class PoolProvider { RaydiumCpmm, OrcaWhirlpool, RaydiumClmm, MeteoraDlmm };
enum class PoolModel { Cpmm, Clmm, Dlmm };
enum class TokenProgramKind { Classic, Token2022 };

// The JSON names: "raydium_cpmm", "cpmm", "classic", ...
std::string_view to_text(PoolProvider provider);
std::string_view to_text(PoolModel model);
std::string_view to_text(TokenProgramKind kind);
// "RaydiumCpmm", "OrcaWhirlpool", "RaydiumClmm", "MeteoraDlmm".
std::string_view display_name(PoolProvider provider);
PoolModel model_of(PoolProvider provider);

struct PoolToken {
  std::string mint;  // base58, or "SOL" for native SOL
  std::uint8_t decimals = 0;
  TokenProgramKind program = TokenProgramKind::Classic;
  std::optional<std::string> symbol;
  friend bool operator==(const PoolToken&, const PoolToken&) = default;
};

// In the caller's order; nothing sorts the two sides here.
struct PoolPair {
  PoolToken a;
  PoolToken b;
  friend bool operator==(const PoolPair&, const PoolPair&) = default;
};

// `ui` is for people; the steps that move tokens use `raw`. Nothing checks that they agree.
struct PoolAmount {
  double ui = 0;
  std::uint64_t raw = 0;
  friend bool operator==(const PoolAmount&, const PoolAmount&) = default;
};

struct PoolSafety {
  std::uint16_t slippage_bps = 0;
  bool allow_create_pool = false;
  bool allow_wrap_sol = false;
  friend bool operator==(const PoolSafety&, const PoolSafety&) = default;
};

// Carried through plans unchanged; nothing turns it into instructions.
struct PoolTxTuning {
  std::optional<std::uint32_t> compute_unit_limit;
  std::optional<std::uint64_t> compute_unit_price_micro_lamports;
  friend bool operator==(const PoolTxTuning&, const PoolTxTuning&) = default;
};

struct PoolEstimatedCosts {
  std::uint64_t rent_lamports = 0;
  std::uint64_t fee_lamports = 0;
  friend bool operator==(const PoolEstimatedCosts&, const PoolEstimatedCosts&) = default;
};

struct PoolOwner {
  std::string wallet_id;
  std::string pubkey;
  friend bool operator==(const PoolOwner&, const PoolOwner&) = default;
};

// Argument `input` of pool_prepare (read only). JSON key of `wallet_id`: "walletId". An absent
// `tuning` reads as both fields none; a null one is refused.
struct PoolPrepareFrontendInput {
  std::string wallet_id;
  PoolProvider provider = PoolProvider::RaydiumCpmm;
  PoolPair pair;
  PoolAmount amount_a;
  PoolAmount amount_b;
  std::optional<double> initial_price;
  PoolSafety safety;
  PoolTxTuning tuning;
  friend bool operator==(const PoolPrepareFrontendInput&, const PoolPrepareFrontendInput&) = default;
};

struct PoolIntent {
  PoolOwner owner;
  PoolProvider provider = PoolProvider::RaydiumCpmm;
  PoolModel model = PoolModel::Cpmm;
  PoolPair pair;
  PoolAmount amount_a;
  PoolAmount amount_b;
  std::optional<double> initial_price;
  PoolSafety safety;
  PoolTxTuning tuning;
  friend bool operator==(const PoolIntent&, const PoolIntent&) = default;
};

struct EnsureAtaStep {
  std::string owner;  // base58 public key that owns the token account
  PoolToken token;
  std::optional<std::string> ata;
  std::optional<bool> exists;
  friend bool operator==(const EnsureAtaStep&, const EnsureAtaStep&) = default;
};

struct WrapSolStep {
  std::string owner;
  std::uint64_t lamports = 0;
  std::optional<std::string> wsol_ata;
  std::optional<bool> temporary;
  friend bool operator==(const WrapSolStep&, const WrapSolStep&) = default;
};

struct CreatePoolStep {
  PoolProvider provider = PoolProvider::RaydiumCpmm;
  PoolPair pair;
  std::optional<std::string> pool_address;
  std::optional<std::string> vault_a;
  std::optional<std::string> vault_b;
  std::optional<std::string> lp_mint;
  friend bool operator==(const CreatePoolStep&, const CreatePoolStep&) = default;
};

struct InitPoolStep {
  PoolProvider provider = PoolProvider::RaydiumCpmm;
  std::string pool_address;  // empty when unknown
  double initial_price = 0;
  std::optional<std::uint16_t> fee_tier;
  std::optional<std::uint16_t> tick_spacing;
  friend bool operator==(const InitPoolStep&, const InitPoolStep&) = default;
};

struct SeedLiquidityStep {
  PoolProvider provider = PoolProvider::RaydiumCpmm;
  std::string pool_address;  // empty when unknown
  std::string owner;
  PoolAmount amount_a;
  PoolAmount amount_b;
  std::optional<std::uint64_t> min_a_raw;
  std::optional<std::uint64_t> min_b_raw;
  std::optional<std::uint64_t> expected_lp_out_raw;
  friend bool operator==(const SeedLiquidityStep&, const SeedLiquidityStep&) = default;
};

struct CleanupWsolStep {
  std::string owner;
  std::string wsol_ata;  // empty when unknown
  friend bool operator==(const CleanupWsolStep&, const CleanupWsolStep&) = default;
};

// Tagged by the key `kind`: "ensure_ata", "wrap_sol", "create_pool", "init_pool",
// "seed_liquidity", "cleanup_wsol", in this order.
using PoolStep =
    std::variant<EnsureAtaStep, WrapSolStep, CreatePoolStep, InitPoolStep, SeedLiquidityStep, CleanupWsolStep>;
std::string_view kind_of(const PoolStep& step);

struct PoolPlan {
  std::string plan_id;
  PoolIntent intent;
  std::optional<double> normalized_initial_price;
  PoolEstimatedCosts estimated_costs;
  std::vector<PoolStep> steps;  // in the order in which they are carried out
  friend bool operator==(const PoolPlan&, const PoolPlan&) = default;
};

// Argument `input` of pool_execute (read only). JSON key of `wallet_id`: "walletId".
struct PoolExecuteFrontendInput {
  std::string wallet_id;
  PoolPlan plan;
  friend bool operator==(const PoolExecuteFrontendInput&, const PoolExecuteFrontendInput&) = default;
};

// The answer of pool_execute (written only).
struct PoolExecuteResponse {
  std::string op_id;
  std::vector<std::string> signatures;  // base58, in sending order
  std::optional<std::string> pool_address;
  std::optional<std::string> lp_mint;
  friend bool operator==(const PoolExecuteResponse&, const PoolExecuteResponse&) = default;
};

// Readers of a parsed value. A key given twice cannot reach these (the parsed value holds it
// once); the text readers below refuse it.
std::expected<PoolPrepareFrontendInput, std::string> read_prepare_input(const Json& value);
std::expected<PoolExecuteFrontendInput, std::string> read_execute_input(const Json& value);
std::expected<PoolPlan, std::string> read_plan(const Json& value);

// Readers of JSON text: as above, and a listed key given twice at any level is refused with
// "duplicate field `key`".
std::expected<PoolPrepareFrontendInput, std::string> parse_prepare_input(std::string_view text);
std::expected<PoolExecuteFrontendInput, std::string> parse_execute_input(std::string_view text);
std::expected<PoolPlan, std::string> parse_plan(std::string_view text);

// The keys each argument record lists, nested records included, for json::parse_record.
const json::Shape& prepare_input_shape();
const json::Shape& execute_input_shape();

void to_json(Json& j, const PoolPlan& plan);
void to_json(Json& j, const PoolExecuteResponse& response);
// Read-only records written for tests and tools.
void to_json(Json& j, const PoolPrepareFrontendInput& input);
void to_json(Json& j, const PoolExecuteFrontendInput& input);
void to_json(Json& j, const PoolStep& step);

}  // namespace halvek::pool
