#pragma once
// The unseal and first-run commands.
#include "domains/auth/login.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::auth {

// Where the commands have a login leave what it opened.
Env command_env();

Answer unseal_database_with_encryption_key(CommandContext& ctx);
Answer db_init_with_encryption_key_cmd(CommandContext& ctx);

}  // namespace halvek::auth
