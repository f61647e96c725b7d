#pragma once
// The token-account commands.
#include "platform/invoke/command.hpp"

namespace halvek::account {

Answer get_accounts(CommandContext& ctx);
Answer sync_all_accounts(CommandContext& ctx);
Answer create_account(CommandContext& ctx);
Answer freeze_account(CommandContext& ctx);
Answer thaw_account(CommandContext& ctx);
Answer account_transfer_tokens(CommandContext& ctx);

}  // namespace halvek::account
