#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::account {

namespace {

// Until the record is read field by field, only its presence as an object is checked.
std::expected<Json, std::string> placeholder_record(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  return v;
}

}  // namespace

Answer create_account(CommandContext& ctx) {
  HALVEK_TRY(arg_input, ctx.args.record("input", placeholder_record));
  (void)arg_input;
  return not_implemented("create_account");
}

Answer freeze_account(CommandContext& ctx) {
  HALVEK_TRY(arg_walletId, ctx.args.text("walletId"));
  (void)arg_walletId;
  HALVEK_TRY(arg_tokenAccount, ctx.args.text("tokenAccount"));
  (void)arg_tokenAccount;
  HALVEK_TRY(arg_mint, ctx.args.text("mint"));
  (void)arg_mint;
  return not_implemented("freeze_account");
}

Answer thaw_account(CommandContext& ctx) {
  HALVEK_TRY(arg_walletId, ctx.args.text("walletId"));
  (void)arg_walletId;
  HALVEK_TRY(arg_tokenAccount, ctx.args.text("tokenAccount"));
  (void)arg_tokenAccount;
  HALVEK_TRY(arg_mint, ctx.args.text("mint"));
  (void)arg_mint;
  return not_implemented("thaw_account");
}

}  // namespace halvek::account
