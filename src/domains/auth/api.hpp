#pragma once
// The unseal and first-run commands.
#include "platform/invoke/command.hpp"

namespace halvek::auth {

Answer unseal_database_with_encryption_key(CommandContext& ctx);
Answer db_init_with_encryption_key_cmd(CommandContext& ctx);

}  // namespace halvek::auth
