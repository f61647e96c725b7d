#pragma once
// The token-account commands.
#include "domains/account/manager.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::account {

// What the commands hand the account logic: the unsealed connection and the endpoint in use.
Env command_env();

Answer get_accounts(CommandContext& ctx);
Answer sync_all_accounts(CommandContext& ctx);
Answer create_account(CommandContext& ctx);
Answer freeze_account(CommandContext& ctx);
Answer thaw_account(CommandContext& ctx);
Answer account_transfer_tokens(CommandContext& ctx);
// Whether anyone can sign for a transfer's recipient (and its token account, with a mint).
Answer transfer_check_recipient(CommandContext& ctx);

}  // namespace halvek::account
