/*
 * Declares the four settings command handlers; each takes the command context and answers.
 */
#pragma once
// The settings commands.
#include "platform/invoke/command.hpp"

namespace halvek::config {

Answer config_get(CommandContext& ctx);
Answer config_set(CommandContext& ctx);
Answer save_topology_config(CommandContext& ctx);
Answer load_topology_config(CommandContext& ctx);

}  // namespace halvek::config
