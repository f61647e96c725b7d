#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::wallet {

Answer wallet_sync_all_sol_balances(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("wallet_sync_all_sol_balances");
}

}  // namespace halvek::wallet
