#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::transaction {

Answer list_transactions(CommandContext& ctx) {
  HALVEK_TRY(arg_limit, ctx.args.opt_integer<std::uint32_t>("limit"));
  (void)arg_limit;
  HALVEK_TRY(arg_offset, ctx.args.opt_integer<std::uint32_t>("offset"));
  (void)arg_offset;
  return not_implemented("list_transactions");
}

}  // namespace halvek::transaction
