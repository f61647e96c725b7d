#pragma once
// The common course of the account commands that sign with a vault key: "starting", the
// session, the vault read, the operation on the blocking pool (OperationFrame::run), then
// "error" or the caller's final stages. Session, vault and join failures end the command
// without another stage.
#include <expected>
#include <string>

#include "domains/wallet/types.hpp"
#include "platform/invoke/operation.hpp"

namespace halvek::account {

// Emits "starting", then reads the vault entry of `wallet_id` exactly as received.
std::expected<wallet::WalletVault, std::string> start(const OperationFrame& frame, const std::string& wallet_id);

}  // namespace halvek::account
