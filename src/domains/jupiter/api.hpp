#pragma once
// The quote command against an endpoint of the caller's choosing; the command table's
// `get_sol_to_usdc_quote_cmd` runs it with its hosts' (the build's unless set).
#include "domains/jupiter/net.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::jupiter {

Answer get_sol_to_usdc_quote_with(CommandContext& ctx, const QuoteEndpoint& endpoint);

}  // namespace halvek::jupiter
