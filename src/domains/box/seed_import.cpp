#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::box {

namespace {

// Until the record is read field by field, only its presence as an object is checked.
std::expected<Json, std::string> placeholder_record(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  return v;
}

}  // namespace

Answer import_box_from_seed_cmd(CommandContext& ctx) {
  HALVEK_TRY(arg_payload, ctx.args.record("payload", placeholder_record));
  (void)arg_payload;
  return not_implemented("import_box_from_seed_cmd");
}

}  // namespace halvek::box
