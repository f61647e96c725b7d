#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::jupiter {

Answer get_sol_to_usdc_quote_cmd(CommandContext& ctx) {
  HALVEK_TRY(arg_amountLamports, ctx.args.integer<std::uint64_t>("amountLamports"));
  (void)arg_amountLamports;
  return not_implemented("get_sol_to_usdc_quote_cmd");
}

}  // namespace halvek::jupiter
