#pragma once
// The session's own commands: logout and the choice of RPC endpoint.
#include "platform/invoke/command.hpp"

namespace halvek::session {

Answer logout_cmd(CommandContext& ctx);
Answer set_rpc_url_command(CommandContext& ctx);

}  // namespace halvek::session
