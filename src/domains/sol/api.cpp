#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::sol {

Answer get_sol_balance_cmd(CommandContext& ctx) {
  HALVEK_TRY(arg_pubkey, ctx.args.text("pubkey"));
  (void)arg_pubkey;
  return not_implemented("get_sol_balance_cmd");
}

Answer transfer_sol_to_sol(CommandContext& ctx) {
  HALVEK_TRY(arg_senderWalletId, ctx.args.text("senderWalletId"));
  (void)arg_senderWalletId;
  HALVEK_TRY(arg_recipientPubkey, ctx.args.text("recipientPubkey"));
  (void)arg_recipientPubkey;
  HALVEK_TRY(arg_amountSol, ctx.args.number("amountSol"));
  (void)arg_amountSol;
  HALVEK_TRY(arg_note, ctx.args.opt_text("note"));
  (void)arg_note;
  return not_implemented("transfer_sol_to_sol");
}

Answer rpc_status_cmd(CommandContext& ctx) {
  (void)ctx;
  return not_implemented("rpc_status_cmd");
}

}  // namespace halvek::sol
