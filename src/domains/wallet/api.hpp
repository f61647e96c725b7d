#pragma once
// The wallet commands, the SOL-balance sync among them.
#include "domains/wallet/sync.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::wallet {

// The balance sync's client over the endpoint in use, as the command builds it.
Env command_env();

Answer wallet_delete(CommandContext& ctx);
Answer wallet_save(CommandContext& ctx);
Answer wallet_list_all(CommandContext& ctx);
Answer wallet_list_for_box(CommandContext& ctx);
Answer wallet_list_with_box(CommandContext& ctx);
Answer wallet_list_with_box_and_secret(CommandContext& ctx);
Answer wallet_get_vault(CommandContext& ctx);
Answer wallet_create(CommandContext& ctx);
Answer wallet_import_with_secret(CommandContext& ctx);
Answer wallet_create_watch_only(CommandContext& ctx);
Answer wallet_sync_all_sol_balances(CommandContext& ctx);

}  // namespace halvek::wallet
