#pragma once
// The pool commands with a manager of the caller's choosing (tests fix its clock); the command
// table's `pool_prepare` and `pool_execute` run them with the real one.
#include "domains/pool/manager.hpp"
#include "platform/invoke/command.hpp"

namespace halvek::pool {

Answer pool_prepare(CommandContext& ctx);
Answer pool_execute(CommandContext& ctx);
Answer pool_prepare_with(CommandContext& ctx, const PoolManager& manager);
Answer pool_execute_with(CommandContext& ctx, const PoolManager& manager);

}  // namespace halvek::pool
