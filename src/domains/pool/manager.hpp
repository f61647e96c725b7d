#pragma once
// Pool plans: turning a request into the ordered steps that would create the pool (nothing is
// done or checked), and carrying a plan out with the owner wallet's vault key. Holds only its
// clock; any thread.
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "domains/pool/env.hpp"
#include "domains/pool/types.hpp"
#include "error/error.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::pool {

inline constexpr const char* kPrepareEvent = "pool-prepare-progress";
inline constexpr const char* kExecuteEvent = "pool-execute-progress";

class PoolManager {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit PoolManager(Clock clock = std::chrono::system_clock::now) : clock_(std::move(clock)) {}

  // The plan of `input` for the owner wallet whose public key is `owner_pubkey`. Checks nothing
  // (mints, amounts, slippage are taken as they come) and, as built, never fails. The plan id is
  // "<provider display name>:<model>:<owner_pubkey>:<Unix seconds, 0 before the epoch>".
  std::expected<PoolPlan, PoolError> build_plan_from_frontend(std::string owner_pubkey,
                                                              PoolPrepareFrontendInput input) const;

  // True for the wrapped-SOL mint, the mint text "SOL", or a symbol "sol"/"wsol" in any ASCII
  // case; nothing is trimmed.
  static bool is_sol_side(const PoolToken& token);

  // The body of pool_execute: "pool-execute-progress" "starting", the owner check on trimmed ids,
  // the vault key of `walletId` as given (through `env`'s connection), the provider's executor,
  // then "done" or "error". Every failure is one text; blocks the calling thread for the RPC calls.
  std::expected<PoolExecuteResponse, std::string> execute_from_frontend(AppHandle* app, const Env& env,
                                                                        PoolExecuteFrontendInput input) const;

 private:
  Clock clock_;
};

}  // namespace halvek::pool
