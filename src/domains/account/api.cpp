// Commands of the token-account domain.
#include "domains/account/manager.hpp"
#include "lib/command_bodies.hpp"

namespace halvek::account {

Answer get_accounts(CommandContext& ctx) {
  HALVEK_TRY(wallet_id, ctx.args.text("walletId"));
  HALVEK_TRY(filter, ctx.args.opt_text("filter"));
  return to_answer(AccountManager::get_accounts_from_db(wallet_id, filter.value_or("all")));
}

Answer sync_all_accounts(CommandContext&) { return to_answer(AccountManager::sync_all_wallet_accounts_to_db()); }

}  // namespace halvek::account
