#pragma once
// The statements on `accounts`, run on the connection handed in: the one upsert, the listing and
// the frozen-state update. No lock of its own; safe on any thread. Failures are the engine's
// text as AccountError.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "domains/account/types.hpp"
#include "error/error.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"

namespace halvek::account {

struct AccountDb {
  // Writes the row of the local wallet whose public key is `owner` (exactly); nothing, and
  // success, when no wallet has it.
  static std::expected<void, AccountError> upsert_for_owner_pubkey(sqlite::Connection& conn, const std::string& owner,
                                                                   const std::string& token_account,
                                                                   const std::string& mint, const std::string& program,
                                                                   std::uint64_t raw_balance, std::uint8_t decimals,
                                                                   bool frozen, const std::string& origin,
                                                                   util::IdSource new_id = util::new_uuid_v4);
  // Stored accounts of one wallet; filter "ata" (mint not registered), "mint" (registered), else all.
  static std::expected<std::vector<TokenAccount>, AccountError> list(sqlite::Connection& conn,
                                                                     const std::string& wallet_id,
                                                                     const std::string& filter);
  // As `list`, each record handed to `take` as it is read and none kept; the records handed
  // over before a failure stay handed over.
  static std::expected<void, AccountError> each(sqlite::Connection& conn, const std::string& wallet_id,
                                                const std::string& filter,
                                                const std::function<void(TokenAccount&&)>& take);
  // Sets is_frozen on every row of this token account address, whatever its wallet.
  static std::expected<void, AccountError> set_frozen(sqlite::Connection& conn, const std::string& token_account,
                                                      bool frozen);
};

}  // namespace halvek::account
