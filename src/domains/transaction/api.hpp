#pragma once
// The history command.
#include "platform/invoke/command.hpp"

namespace halvek::transaction {

Answer list_transactions(CommandContext& ctx);

}  // namespace halvek::transaction
