/*
 * Opens a signing account command: emits the first stage, takes the command's connection, reads
 * the wallet's vault entry through it, and returns either failure as text.
 */
#include "domains/account/operations.hpp"

#include "domains/wallet/db.hpp"
#include "platform/util/try.hpp"

namespace halvek::account {

std::expected<Started, std::string> start(const OperationFrame& frame, const Env& env, const std::string& wallet_id) {
  frame.emit("starting");
  auto conn = env.connection();
  if (!conn) return std::unexpected(conn.error().text());
  auto vault = wallet::WalletDb::get_vault(**conn, wallet_id);
  if (!vault) return std::unexpected(vault.error().text());
  return Started{std::move(*conn), std::move(*vault)};
}

}  // namespace halvek::account
