#include "domains/account/operations.hpp"

#include "domains/wallet/db.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::account {

void OperationFrame::emit(std::string_view stage) const {
  if (app_ == nullptr) return;
  try {
    app_->emit(event_, Json(std::string(stage)));
  } catch (...) {  // an event that cannot be sent changes nothing
  }
}

std::expected<wallet::WalletVault, std::string> OperationFrame::start(const std::string& wallet_id) const {
  emit("starting");
  HALVEK_TRY(conn, session::connection());
  auto vault = wallet::WalletDb::get_vault(*conn, wallet_id);
  if (!vault) return std::unexpected(vault.error().text());
  return std::move(*vault);
}

std::string OperationFrame::fail(std::string text) const {
  emit("error");
  return text;
}

}  // namespace halvek::account
