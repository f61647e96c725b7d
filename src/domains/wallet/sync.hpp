#pragma once
// The SOL balance of every wallet, read from the session's endpoint into `wallet_balances`.
// Best effort: a wallet that cannot be synced is reported on standard error and skipped.
#include <expected>
#include <memory>
#include <string>

#include "error/error.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace halvek::wallet {

// Walks "SELECT id FROM wallets;" and syncs each wallet in turn, one blocking-pool task per
// wallet. Fails only when listing the ids fails; wallet failures become warning lines.
std::expected<void, WalletError> sync_all_wallet_sol_balances_to_db(const std::shared_ptr<sqlite::Connection>& conn);

// getBalance of the wallet's public key (trimmed) on the blocking pool, then the "{id}:SOL" row.
std::expected<void, WalletError> sync_wallet_sol_balance_to_db(const std::shared_ptr<sqlite::Connection>& conn,
                                                               const std::string& wallet_id);

}  // namespace halvek::wallet
