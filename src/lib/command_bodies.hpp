/*
 * Declares the command bodies grouped by domain namespace. Every one has the signature
 * Answer(CommandContext&): it takes one invocation's context and returns that invocation's single
 * Answer. This is the shape a CommandSpec body has, as the entries in command_table.cpp and the
 * body swap in the load test show. Each body is defined in its own domain's module.
 */
#pragma once
// The bodies of the command table, each defined in its domain's command module.
#include "platform/invoke/command.hpp"

namespace halvek {
namespace session { Answer logout_cmd(CommandContext&); Answer set_rpc_url_command(CommandContext&); }
namespace auth {
// Unsealing and database initialisation sit together in auth; both take the encryption key from
// the invocation's arguments.
Answer unseal_database_with_encryption_key(CommandContext&);
Answer db_init_with_encryption_key_cmd(CommandContext&);
}
namespace config {
Answer config_get(CommandContext&);
Answer config_set(CommandContext&);
Answer save_topology_config(CommandContext&);
Answer load_topology_config(CommandContext&);
}
namespace box {
Answer wallet_box_list(CommandContext&);
Answer wallet_box_create(CommandContext&);
Answer wallet_box_save(CommandContext&);
Answer wallet_box_delete(CommandContext&);
Answer wallet_box_stats(CommandContext&);
Answer wallet_box_seed_phrase(CommandContext&);
Answer import_box_from_seed_cmd(CommandContext&);
}
namespace wallet {
Answer wallet_delete(CommandContext&);
Answer wallet_save(CommandContext&);
Answer wallet_list_all(CommandContext&);
Answer wallet_list_for_box(CommandContext&);
Answer wallet_list_with_box(CommandContext&);
Answer wallet_list_with_box_and_secret(CommandContext&);
Answer wallet_get_vault(CommandContext&);
Answer wallet_create(CommandContext&);
Answer wallet_import_with_secret(CommandContext&);
Answer wallet_create_watch_only(CommandContext&);
Answer wallet_sync_all_sol_balances(CommandContext&);
}
namespace mint {
// Mint bodies cover both local rows (create, update, delete, JSON export/import) and on-chain
// actions (the last four).
Answer mints_load_with_supply(CommandContext&);
Answer mint_create(CommandContext&);
Answer mint_update(CommandContext&);
Answer mint_delete(CommandContext&);
Answer mint_export_json(CommandContext&);
Answer mint_import_json(CommandContext&);
Answer mint_create_onchain(CommandContext&);
Answer mint_mint_to_existing(CommandContext&);
Answer mint_set_mint_authority(CommandContext&);
Answer mint_get_onchain_info(CommandContext&);
}
namespace account {
Answer get_accounts(CommandContext&);
Answer sync_all_accounts(CommandContext&);
Answer create_account(CommandContext&);
Answer freeze_account(CommandContext&);
Answer thaw_account(CommandContext&);
Answer account_transfer_tokens(CommandContext&);
}
namespace sol {
// In the command table, get_sol_balance_cmd is one of the few commands run Immediate rather than
// Spawned, and it is queued by the current RPC endpoint.
Answer get_sol_balance_cmd(CommandContext&);
Answer transfer_sol_to_sol(CommandContext&);
Answer rpc_status_cmd(CommandContext&);
}
namespace transaction { Answer list_transactions(CommandContext&); }
namespace pool { Answer pool_prepare(CommandContext&); Answer pool_execute(CommandContext&); }
namespace ultra { Answer ultra_get_order(CommandContext&); Answer ultra_execute_order(CommandContext&); }
namespace jupiter { Answer get_sol_to_usdc_quote_cmd(CommandContext&); }
}  // namespace halvek
