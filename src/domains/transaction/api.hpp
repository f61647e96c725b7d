#pragma once
// The history commands.
#include "platform/invoke/command.hpp"

namespace halvek::transaction {

Answer list_transactions(CommandContext& ctx);
// Settles the pending payments from the chain's state: {"pending": [...], "settled": [...]}.
Answer transaction_settle_pending(CommandContext& ctx);

}  // namespace halvek::transaction
