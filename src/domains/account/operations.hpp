#pragma once
// The common course of the account commands that sign with a vault key: "starting", the
// connection, the vault read, the operation on the blocking pool (OperationFrame::run), then
// "error" or the caller's final stages. Session, vault and join failures end the command
// without another stage.
#include <expected>
#include <string>

#include "domains/account/manager.hpp"
#include "domains/wallet/types.hpp"
#include "platform/invoke/operation.hpp"

namespace halvek::account {

// What a command holds from its start: its connection, which every later read and write of the
// command goes through, and the vault entry read from it.
struct Started {
  DbConn conn;
  wallet::WalletVault vault;
};

// Emits "starting", takes `env`'s connection, then reads the vault entry of `wallet_id` exactly as
// received.
std::expected<Started, std::string> start(const OperationFrame& frame, const Env& env, const std::string& wallet_id);

}  // namespace halvek::account
