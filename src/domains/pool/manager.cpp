/*
 * Builds pool plans from a prepare request and carries a finished plan out.
 * build_plan_from_frontend copies the request into the plan's intent and appends steps in a fixed
 * order, stamping the plan id from the injected clock. execute_from_frontend wraps run_provider in
 * an OperationFrame that emits "starting", checks the execute wallet against the plan's owner
 * wallet, then emits "done" or fails with the error text. run_provider reads the wallet's signing
 * key from the vault through the env's connection and hands it, with the plan, to the provider's
 * executor; only the CPMM provider has one.
 */
#include "domains/pool/manager.hpp"

#include <optional>

#include "domains/pool/providers/raydium_cpmm.hpp"
#include "domains/wallet/db.hpp"
#include "platform/invoke/operation.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/programs.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::pool {
namespace {

std::string plan_id_for(PoolProvider provider, std::string_view owner_pubkey,
                        std::chrono::system_clock::time_point now) {
  // Truncates to whole seconds; a time before the epoch gives a negative count, written as 0.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::string(display_name(provider)) + ":" + std::string(to_text(model_of(provider))) + ":" +
         std::string(owner_pubkey) + ":" + std::to_string(seconds < 0 ? 0 : seconds);
}

// The signing key of the wallet, read with the id exactly as given. The vault entry, and with it
// the secret's text, is wiped when this returns; the keypair wipes itself when released.
std::expected<solana::Keypair, PoolError> signing_key(const Env& env, const std::string& wallet_id) {
  // HALVEK_TRY returns the connection error from this function unchanged.
  HALVEK_TRY(conn, env.connection());
  auto vault = wallet::WalletDb::get_vault(*conn, wallet_id);
  if (!vault) return std::unexpected(PoolError::internal(vault.error().text()));
  // The decoder checks that the public half belongs to the secret half; its texts quote nothing.
  auto keypair = solana::Keypair::from_base58(util::trim(vault->secret_key.reveal()));
  if (!keypair)
    return std::unexpected(PoolError::internal("wallet secret is not a Solana keypair: " + keypair.error().text()));
  return std::move(*keypair);
}

std::expected<PoolExecuteResponse, PoolError> run_provider(AppHandle* app, const Env& env,
                                                           PoolExecuteFrontendInput input) {
  // The key is read before the provider is checked, so a missing wallet fails first even for an
  // unimplemented provider.
  HALVEK_TRY(signer, signing_key(env, input.wallet_id));
  const PoolProvider provider = input.plan.intent.provider;
  if (provider == PoolProvider::RaydiumCpmm)
    return raydium_cpmm::execute(app, env, std::move(signer), std::move(input.plan));
  return std::unexpected(
      PoolError::internal("pool provider " + std::string(to_text(provider)) + " not implemented yet"));
}

}  // namespace

std::expected<PoolPlan, PoolError> PoolManager::build_plan_from_frontend(std::string owner_pubkey,
                                                                         PoolPrepareFrontendInput input) const {
  PoolPlan plan;
  // The clock is read once per plan; two plans for the same provider and owner in one second share
  // an id.
  plan.plan_id = plan_id_for(input.provider, owner_pubkey, clock_());
  PoolIntent& intent = plan.intent;
  // The wallet id stored here is what execute_from_frontend compares against.
  intent.owner = {input.wallet_id, owner_pubkey};
  intent.provider = input.provider;
  intent.model = model_of(input.provider);
  intent.pair = input.pair;
  intent.amount_a = input.amount_a;
  intent.amount_b = input.amount_b;
  intent.initial_price = input.initial_price;
  intent.safety = input.safety;
  intent.tuning = input.tuning;

  auto& steps = plan.steps;
  // One ATA step per side, added even when a side is SOL or both sides share a mint.
  steps.push_back(EnsureAtaStep{owner_pubkey, input.pair.a, std::nullopt, std::nullopt});
  steps.push_back(EnsureAtaStep{owner_pubkey, input.pair.b, std::nullopt, std::nullopt});
  bool wraps = false;
  if (input.safety.allow_wrap_sol) {
    const bool a_is_sol = is_sol_side(input.pair.a);
    const bool b_is_sol = is_sol_side(input.pair.b);
    std::optional<std::uint64_t> lamports;
    // Both sides SOL wraps the larger raw amount, for example 5 and 7 gives 7; one SOL side wraps
    // its own amount; neither wraps nothing.
    if (a_is_sol && b_is_sol)
      lamports = std::max(input.amount_a.raw, input.amount_b.raw);
    else if (a_is_sol)
      lamports = input.amount_a.raw;
    else if (b_is_sol)
      lamports = input.amount_b.raw;
    // A zero amount adds no wrap, and so no cleanup either.
    if (lamports && *lamports != 0) {
      steps.push_back(WrapSolStep{owner_pubkey, *lamports, std::nullopt, true});
      wraps = true;
    }
  }
  // Without pool creation the plan holds only the ATA and wrap steps, and the wrap gets no
  // cleanup.
  if (input.safety.allow_create_pool) {
    steps.push_back(CreatePoolStep{input.provider, input.pair, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    if (input.initial_price)
      steps.push_back(InitPoolStep{input.provider, "", *input.initial_price, std::nullopt, std::nullopt});
    steps.push_back(SeedLiquidityStep{input.provider, "", owner_pubkey, input.amount_a, input.amount_b, std::nullopt,
                                      std::nullopt, std::nullopt});
    // Cleanup comes last, and only when a wrap step was added.
    if (wraps) steps.push_back(CleanupWsolStep{owner_pubkey, ""});
  }
  plan.normalized_initial_price = std::nullopt;
  plan.estimated_costs = {0, 0};
  return plan;
}

bool PoolManager::is_sol_side(const PoolToken& token) {
  // The mint is compared exactly; only the symbol is case-folded.
  if (token.mint == solana::kWrappedSolMint || token.mint == "SOL") return true;
  if (!token.symbol) return false;
  const std::string symbol = util::to_lower_ascii(*token.symbol);
  return symbol == "sol" || symbol == "wsol";
}

std::expected<PoolExecuteResponse, std::string> PoolManager::execute_from_frontend(
    AppHandle* app, const Env& env, PoolExecuteFrontendInput input) const {
  const OperationFrame progress(app, kExecuteEvent);
  progress.emit("starting");
  // Ids are trimmed only for this check; the vault key is still read with the id exactly as given.
  if (util::trim(input.wallet_id) != util::trim(input.plan.intent.owner.wallet_id))
    return std::unexpected(progress.fail("walletId mismatch: execute wallet does not match plan owner wallet"));
  auto response = run_provider(app, env, std::move(input));
  // fail emits the error event and returns the text that becomes the failure.
  if (!response) return std::unexpected(progress.fail(response.error().text()));
  progress.emit("done");
  return std::move(*response);
}

}  // namespace halvek::pool
