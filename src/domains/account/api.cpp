#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::account {

Answer get_accounts(CommandContext& ctx) {
  HALVEK_TRY(arg_walletId, ctx.args.text("walletId"));
  (void)arg_walletId;
  HALVEK_TRY(arg_filter, ctx.args.opt_text("filter"));
  (void)arg_filter;
  return not_implemented("get_accounts");
}

Answer sync_all_accounts(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("sync_all_accounts");
}

}  // namespace halvek::account
