/*
 * Declares each mint command as a function from a CommandContext to an Answer: reading and editing
 * the register, its JSON export and import, and the on-chain mint operations.
 */
#pragma once
// The mint register's commands and the on-chain mint operations.
#include "platform/invoke/command.hpp"

namespace halvek::mint {

Answer mints_load_with_supply(CommandContext& ctx);
Answer mint_create(CommandContext& ctx);
Answer mint_update(CommandContext& ctx);
Answer mint_delete(CommandContext& ctx);
Answer mint_export_json(CommandContext& ctx);
Answer mint_import_json(CommandContext& ctx);
Answer mint_create_onchain(CommandContext& ctx);
Answer mint_mint_to_existing(CommandContext& ctx);
Answer mint_set_mint_authority(CommandContext& ctx);
Answer mint_get_onchain_info(CommandContext& ctx);

}  // namespace halvek::mint
