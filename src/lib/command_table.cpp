/*
 * Builds the program's fixed command table: each entry pairs a command name with its run mode, its
 * body and, for balance queries, a function that picks the queue key. Invocations go through
 * handle_invocation, which runs the shared handle_invocation_in over this table; find_command
 * looks up one entry by name. The Ultra, quote and transfer entries go through local wrappers that
 * read the process-wide Hosts at call time. Because of that, set_hosts only affects them if it is
 * called before the first command runs.
 */
#include <algorithm>

#include "domains/account/api.hpp"
#include "domains/auth/api.hpp"
#include "domains/box/api.hpp"
#include "domains/config/api.hpp"
#include "domains/jupiter/api.hpp"
#include "domains/mint/api.hpp"
#include "domains/pool/api.hpp"
#include "domains/sol/api.hpp"
#include "domains/transaction/api.hpp"
#include "domains/ultra/api.hpp"
#include "domains/wallet/api.hpp"
#include "lib/command.hpp"
#include "session/commands.hpp"
#include "session/session.hpp"

namespace halvek {
namespace {

using enum RunMode;

// A function-local static, so it is built on first use. set_hosts overwrites it in place, and the
// wrappers read it without a lock.
Hosts& hosts() {
  static Hosts value;
  return value;
}

// The wrappers look up hosts() on every call rather than binding the values when the table is
// built, so settings replaced by set_hosts take effect.
Answer ultra_get_order(CommandContext& ctx) { return ultra::ultra_get_order_with(ctx, hosts().ultra); }
Answer ultra_execute_order(CommandContext& ctx) { return ultra::ultra_execute_order_with(ctx, hosts().ultra); }
Answer get_sol_to_usdc_quote(CommandContext& ctx) { return jupiter::get_sol_to_usdc_quote_with(ctx, hosts().quote); }
Answer transfer_sol_to_sol(CommandContext& ctx) { return sol::transfer_sol_to_sol_with(ctx, hosts().transfer); }

// Balance queries queue per endpoint: those held by an endpoint the session has left never
// hold up those for the one it uses now.
std::string current_endpoint() { return session::get_rpc_url().value_or(session::kDevnetUrl); }

// Immediate entries (logout, set_rpc_url_cmd, get_sol_balance_cmd, sol_fee_receiver_status) differ
// from the rest, which are Spawned. Only get_sol_balance_cmd carries the endpoint function as a
// fourth field.
constexpr CommandSpec kTable[] = {
    {"logout", Immediate, session::logout_cmd},
    {"set_rpc_url_cmd", Immediate, session::set_rpc_url_command},
    {"get_sol_balance_cmd", Immediate, sol::get_sol_balance_cmd, current_endpoint},
    {"unseal_database_with_encryption_key", Spawned, auth::unseal_database_with_encryption_key},
    {"db_init_with_encryption_key_cmd", Spawned, auth::db_init_with_encryption_key_cmd},
    {"config_get", Spawned, config::config_get},
    {"config_set", Spawned, config::config_set},
    {"save_topology_config", Spawned, config::save_topology_config},
    {"load_topology_config", Spawned, config::load_topology_config},
    {"wallet_box_list", Spawned, box::wallet_box_list},
    {"wallet_box_create", Spawned, box::wallet_box_create},
    {"wallet_box_save", Spawned, box::wallet_box_save},
    {"wallet_box_delete", Spawned, box::wallet_box_delete},
    {"wallet_box_stats", Spawned, box::wallet_box_stats},
    {"wallet_box_seed_phrase", Spawned, box::wallet_box_seed_phrase},
    {"wallet_delete", Spawned, wallet::wallet_delete},
    {"wallet_save", Spawned, wallet::wallet_save},
    {"wallet_list_all", Spawned, wallet::wallet_list_all},
    {"wallet_list_for_box", Spawned, wallet::wallet_list_for_box},
    {"wallet_list_with_box", Spawned, wallet::wallet_list_with_box},
    {"wallet_list_with_box_and_secret", Spawned, wallet::wallet_list_with_box_and_secret},
    {"wallet_get_vault", Spawned, wallet::wallet_get_vault},
    {"wallet_create", Spawned, wallet::wallet_create},
    {"wallet_import_with_secret", Spawned, wallet::wallet_import_with_secret},
    {"wallet_create_watch_only", Spawned, wallet::wallet_create_watch_only},
    {"import_box_from_seed_cmd", Spawned, box::import_box_from_seed_cmd},
    {"wallet_box_find_by_seed", Spawned, box::wallet_box_find_by_seed},
    {"wallet_sync_all_sol_balances", Spawned, wallet::wallet_sync_all_sol_balances},
    {"mints_load_with_supply", Spawned, mint::mints_load_with_supply},
    {"mint_create", Spawned, mint::mint_create},
    {"mint_update", Spawned, mint::mint_update},
    {"mint_delete", Spawned, mint::mint_delete},
    {"mint_export_json", Spawned, mint::mint_export_json},
    {"mint_import_json", Spawned, mint::mint_import_json},
    {"mint_create_onchain", Spawned, mint::mint_create_onchain},
    {"mint_mint_to_existing", Spawned, mint::mint_mint_to_existing},
    {"mint_set_mint_authority", Spawned, mint::mint_set_mint_authority},
    {"mint_get_onchain_info", Spawned, mint::mint_get_onchain_info},
    {"get_accounts", Spawned, account::get_accounts},
    {"sync_all_accounts", Spawned, account::sync_all_accounts},
    {"create_account", Spawned, account::create_account},
    {"freeze_account", Spawned, account::freeze_account},
    {"thaw_account", Spawned, account::thaw_account},
    {"account_transfer_tokens", Spawned, account::account_transfer_tokens},
    {"transfer_check_recipient", Spawned, account::transfer_check_recipient},
    {"transfer_sol_to_sol", Spawned, transfer_sol_to_sol},
    {"rpc_status_cmd", Spawned, sol::rpc_status_cmd},
    {"sol_fee_receiver_status", Immediate, sol::sol_fee_receiver_status},
    {"list_transactions", Spawned, transaction::list_transactions},
    {"transaction_settle_pending", Spawned, transaction::transaction_settle_pending},
    {"pool_prepare", Spawned, pool::pool_prepare},
    {"pool_execute", Spawned, pool::pool_execute},
    {"ultra_get_order", Spawned, ultra_get_order},
    {"ultra_execute_order", Spawned, ultra_execute_order},
    {"get_sol_to_usdc_quote_cmd", Spawned, get_sol_to_usdc_quote},
};

}  // namespace

// A view over the static array, valid for the whole program run; the load test copies it to alter
// one entry.
std::span<const CommandSpec> command_table() { return kTable; }

void set_hosts(Hosts value) { hosts() = std::move(value); }

// A linear scan comparing whole names exactly; the first matching entry wins.
const CommandSpec* find_command(std::string_view name) {
  auto it = std::find_if(std::begin(kTable), std::end(kTable), [&](const CommandSpec& c) { return c.name == name; });
  // nullptr when no entry has the name.
  return it == std::end(kTable) ? nullptr : &*it;
}

}  // namespace halvek

namespace halvek {

// All invocation handling is shared with any other table; this version only supplies the program's
// own table.
bool handle_invocation(Invocation invocation) { return handle_invocation_in(command_table(), std::move(invocation)); }

}  // namespace halvek
