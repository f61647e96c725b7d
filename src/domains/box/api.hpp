#pragma once
// The box commands, recovery from a seed phrase among them.
#include "domains/box/seed_import.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::box {

// The seed scan's client over the endpoint in use, as the recovery command builds it.
ScanEnv command_env();

Answer wallet_box_list(CommandContext& ctx);
Answer wallet_box_create(CommandContext& ctx);
Answer wallet_box_save(CommandContext& ctx);
Answer wallet_box_delete(CommandContext& ctx);
Answer wallet_box_stats(CommandContext& ctx);
Answer wallet_box_seed_phrase(CommandContext& ctx);
Answer import_box_from_seed_cmd(CommandContext& ctx);
// {seedPhrase} → the Box that already holds the phrase, or null.
Answer wallet_box_find_by_seed(CommandContext& ctx);

}  // namespace halvek::box
