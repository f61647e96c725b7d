#include <cstdint>

#include "lib/command_bodies.hpp"

namespace halvek::auth {

Answer unseal_database_with_encryption_key(CommandContext& ctx) {
  HALVEK_TRY(arg_encryptionKey, ctx.args.text("encryptionKey"));
  (void)arg_encryptionKey;
  return not_implemented("unseal_database_with_encryption_key");
}

Answer db_init_with_encryption_key_cmd(CommandContext& ctx) {
  HALVEK_TRY(arg_encryptionKey, ctx.args.text("encryptionKey"));
  (void)arg_encryptionKey;
  HALVEK_TRY(arg_cluster, ctx.args.text("cluster"));
  (void)arg_cluster;
  return not_implemented("db_init_with_encryption_key_cmd");
}

}  // namespace halvek::auth
