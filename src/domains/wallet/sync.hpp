#pragma once
// The SOL balance of every wallet, read from the command's endpoint into `wallet_balances`.
// Best effort: a wallet that cannot be synced is reported on standard error and skipped.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "error/error.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace halvek::wallet {

// What the sync reads balances with, handed in by its command.
struct Env {
  // A fresh client for the endpoint in use, built for each balance read.
  std::function<solana::RpcClient()> rpc_client;
};

// Lists "SELECT id FROM wallets;", then reads the balances of up to 100 wallets a call
// (getMultipleAccounts; getBalance of each when the node takes no such call), a bounded number
// of calls at once on the blocking pool, writing through `conn` only; rows of wallets finishing
// together share a commit. Fails only when listing the ids fails (after syncing those listed before); wallet
// failures become warning lines, in the listing's order.
std::expected<void, WalletError> sync_all_wallet_sol_balances_to_db(const Env& env,
                                                                    const std::shared_ptr<sqlite::Connection>& conn);

// getBalance of the wallet's public key (trimmed) on the blocking pool, then the "{id}:SOL" row.
std::expected<void, WalletError> sync_wallet_sol_balance_to_db(const Env& env,
                                                               const std::shared_ptr<sqlite::Connection>& conn,
                                                               const std::string& wallet_id);

}  // namespace halvek::wallet
