#pragma once
// Token accounts: the only writer of `accounts`, the sync from the chain, the listing, and the
// signed operations on token accounts. No state: a signed operation works through the
// connection its command took; every function takes the RPC client and, where it has no
// connection, the command's connection from the `Env` handed in. Any thread; the network calls
// block.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/account/types.hpp"
#include "domains/transaction/outgoing.hpp"
#include "error/error.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/secret.hpp"

namespace halvek::account {

// `value` is already trimmed; "{label}: invalid pubkey `{value}`: {reason}".
std::expected<solana::Pubkey, AccountError> parse_pubkey(std::string_view value, std::string_view label);
// The token program that owns the mint account: "mint info: …" or "mint owner … ist kein SPL Token Programm".
std::expected<solana::Pubkey, AccountError> detect_token_program(const solana::RpcClient& client,
                                                                 const solana::Pubkey& mint);
// The keyed accounts the node lists for `owner` under one token program ("jsonParsed").
std::expected<std::vector<solana::KeyedAccount>, AccountError> fetch_token_accounts_for_program(
    const solana::RpcClient& client, const solana::Pubkey& owner, const solana::Pubkey& program_id);
// The signing key of a vault secret: trimmed base58 of 64 bytes whose second half is the
// public key of the first. The error never quotes the secret.
std::expected<solana::Keypair, AccountError> decode_signing_key(const util::SecretString& secret);

// The raw amount of a token transfer: amount_ui × 10^decimals, rounded half away from zero.
// Fails with "amount_ui must be > 0", "decimals too large", "computed raw amount invalid" (also
// when it rounds to 0 base units) or "amount out of range".
std::expected<std::uint64_t, AccountError> raw_token_amount(double amount_ui, std::uint8_t decimals);

// Origins of `accounts` rows.
inline constexpr const char* kOriginSync = "transfer-sync";
inline constexpr const char* kOriginLocalCreate = "local-create";
inline constexpr const char* kOriginInternal = "internal";

using DbConn = std::shared_ptr<sqlite::Connection>;

// What the account logic is handed by its commands.
struct Env {
  // The command's connection, taken where it is first needed.
  std::function<std::expected<DbConn, AccountError>()> connection;
  // A fresh client for the endpoint in use.
  std::function<solana::RpcClient()> rpc_client;
};

struct AccountManager {
  // AccountDb::upsert_for_owner_pubkey on `env`'s connection.
  static std::expected<void, AccountError> upsert_account_for_owner_pubkey(
      const Env& env, const std::string& owner, const std::string& token_account, const std::string& mint,
      const std::string& program, std::uint64_t raw_balance, std::uint8_t decimals, bool frozen,
      const std::string& origin);
  // The same through `conn`, a connection the caller took when its command began.
  static std::expected<void, AccountError> upsert_account_for_owner_pubkey(
      const DbConn& conn, const std::string& owner, const std::string& token_account, const std::string& mint,
      const std::string& program, std::uint64_t raw_balance, std::uint8_t decimals, bool frozen,
      const std::string& origin);
  // AccountDb::set_frozen through the command's connection.
  static std::expected<void, AccountError> set_frozen_in_db(const DbConn& conn, const std::string& token_account,
                                                            bool frozen);

  // The owner's token accounts (classic, then Token-2022) read from the node, sorted by symbol.
  static std::expected<std::vector<TokenAccount>, AccountError> get_accounts_net(const Env& env,
                                                                                 const std::string& owner);
  // As above with the register read from `conn`.
  static std::expected<std::vector<TokenAccount>, AccountError> get_accounts_net(const Env& env,
                                                                                 sqlite::Connection& conn,
                                                                                 const std::string& owner);
  // Reads them, then upserts each with origin "transfer-sync" in one transaction; nothing is
  // written when the read fails, and the rows before a failing upsert stay.
  static std::expected<void, AccountError> sync_wallet_accounts_to_db(const Env& env, const std::string& owner);
  // As above, reading and writing through `conn` only (the connection a command started with).
  static std::expected<void, AccountError> sync_wallet_accounts_to_db(const Env& env, sqlite::Connection& conn,
                                                                      const std::string& owner);
  // Every wallet row, a bounded number at once; a failing wallet only prints a warning line, in
  // the order of the rows. `env`'s connection, taken once at the start.
  static std::expected<void, AccountError> sync_all_wallet_accounts_to_db(const Env& env);
  // As above on `conn`.
  static std::expected<void, AccountError> sync_all_wallet_accounts_to_db(const Env& env, sqlite::Connection& conn);

  // Signed operations (blocking; run on the blocking pool). Each reads and writes the database
  // through `conn`, the connection its command took when it began.
  static std::expected<CreateAtaResponse, AccountError> create_account(const Env& env, const DbConn& conn,
                                                                       const util::SecretString& secret,
                                                                       const std::string& owner,
                                                                       const std::string& mint,
                                                                       const std::optional<std::string>& program_hint);
  // The signature text.
  static std::expected<std::string, AccountError> change_account_freeze_state(const Env& env, const DbConn& conn,
                                                                              const util::SecretString& secret,
                                                                              const std::string& token_account,
                                                                              const std::string& mint, bool freeze);
  // With `history` (its signature left empty), the payment is in the history as pending from its
  // signing on, and a failed send leaves there what it means (transaction/payment.hpp).
  static std::expected<std::string, AccountError> net_token_transfer(
      const Env& env, const DbConn& conn, const TokenTransferInput& input,
      const transaction::OutgoingTransfer* history = nullptr);
};

}  // namespace halvek::account
