#include "domains/account/operations.hpp"

#include "domains/wallet/db.hpp"
#include "error/error.hpp"
#include "session/session.hpp"

namespace halvek::account {

std::expected<wallet::WalletVault, std::string> start(const OperationFrame& frame, const std::string& wallet_id) {
  frame.emit("starting");
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(AccountError(conn.error()).text());
  auto vault = wallet::WalletDb::get_vault(**conn, wallet_id);
  if (!vault) return std::unexpected(vault.error().text());
  return std::move(*vault);
}

}  // namespace halvek::account
