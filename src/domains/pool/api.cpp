#include "domains/pool/api.hpp"

#include "domains/wallet/db.hpp"
#include "platform/invoke/operation.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::pool {
namespace {

// "starting", the owner's public key from the vault (the id as given), "planning", the planner on
// the blocking pool, then "done" or "error". Session and vault failures end it without a stage.
std::expected<PoolPlan, std::string> prepare(AppHandle* app, PoolPrepareFrontendInput input,
                                             const PoolManager& manager) {
  const OperationFrame frame(app, kPrepareEvent);
  frame.emit("starting");
  // Held to the end of the command.
  HALVEK_TRY(conn, session::connection());
  std::string owner_pubkey;
  {
    // Only the public key is used; the entry's secret is wiped at the end of this block.
    auto vault = wallet::WalletDb::get_vault(*conn, input.wallet_id);
    if (!vault) return std::unexpected(vault.error().text());
    owner_pubkey = vault->public_key;
  }
  frame.emit("planning");
  HALVEK_TRY(plan, frame.run([&manager, owner_pubkey = std::move(owner_pubkey),
                              input = std::move(input)]() mutable -> std::expected<PoolPlan, std::string> {
    auto plan = manager.build_plan_from_frontend(std::move(owner_pubkey), std::move(input));
    if (!plan) return std::unexpected(plan.error().text());
    return std::move(*plan);
  }));
  frame.emit("done");
  return plan;
}

// Execution over the session's connection and endpoint.
Env command_env() {
  return {.connection =
              [] { return session::connection([](const SessionError& e) { return PoolError::internal(e.text()); }); },
          .rpc_client = [] { return session::rpc_client(); },
          .rpc_url = [] { return session::get_rpc_url(); }};
}

}  // namespace

Answer pool_prepare_with(CommandContext& ctx, const PoolManager& manager) {
  HALVEK_TRY(input, ctx.args.record("input", read_prepare_input, &prepare_input_shape()));
  return to_answer(prepare(ctx.app.get(), std::move(input), manager));
}

// Blocks its worker for the RPC calls, as the executor runs in place.
Answer pool_execute_with(CommandContext& ctx, const PoolManager& manager) {
  HALVEK_TRY(input, ctx.args.record("input", read_execute_input, &execute_input_shape()));
  return to_answer(manager.execute_from_frontend(ctx.app.get(), command_env(), std::move(input)));
}

Answer pool_prepare(CommandContext& ctx) { return pool_prepare_with(ctx, PoolManager{}); }

Answer pool_execute(CommandContext& ctx) { return pool_execute_with(ctx, PoolManager{}); }

}  // namespace halvek::pool
