#pragma once
// The swap-order commands against an endpoint of the caller's choosing; the command table's
// `ultra_get_order` and `ultra_execute_order` run them with its hosts (the build's unless set).
#include "domains/ultra/net.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::ultra {

Answer ultra_get_order_with(CommandContext& ctx, const UltraEndpoint& endpoint);
Answer ultra_execute_order_with(CommandContext& ctx, const UltraEndpoint& endpoint);

}  // namespace halvek::ultra
