#include <cstdint>

#include "lib/command_bodies.hpp"
#include "platform/util/try.hpp"

namespace halvek::pool {

namespace {

// Until the record is read field by field, only its presence as an object is checked.
std::expected<Json, std::string> placeholder_record(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  return v;
}

}  // namespace

Answer pool_prepare(CommandContext& ctx) {
  HALVEK_TRY(arg_input, ctx.args.record("input", placeholder_record));
  (void)arg_input;
  return not_implemented("pool_prepare");
}

Answer pool_execute(CommandContext& ctx) {
  HALVEK_TRY(arg_input, ctx.args.record("input", placeholder_record));
  (void)arg_input;
  return not_implemented("pool_execute");
}

}  // namespace halvek::pool
