/*
 * Provides key parsing, token-program detection, token-account fetching and signing-key decoding,
 * plus AccountManager's database wrappers. Each failure is returned as an internal AccountError
 * whose text starts with the step that failed. The two upsert overloads form a chain: the Env one
 * obtains a connection and passes it to the DbConn one, which dereferences it for AccountDb.
 */
#include "domains/account/manager.hpp"

#include "domains/account/db.hpp"
#include "domains/mint/instructions.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::account {

std::expected<solana::Pubkey, AccountError> parse_pubkey(std::string_view value, std::string_view label) {
  auto key = solana::Pubkey::parse(value);
  // Example text: "mint: invalid pubkey `abc`: " followed by the parser's reason.
  if (!key)
    return std::unexpected(AccountError::internal(std::string(label) + ": invalid pubkey `" + std::string(value) +
                                                  "`: " + key.error().text()));
  return *key;
}

std::expected<solana::Pubkey, AccountError> detect_token_program(const solana::RpcClient& client,
                                                                 const solana::Pubkey& mint) {
  auto account = client.get_account(mint);
  if (!account) return std::unexpected(AccountError::internal("mint info: " + account.error().text()));
  // Only the two token program ids are accepted as a mint's owner; any other owner is refused and
  // named in base58.
  if (account->owner == mint::spl_token_program_id()) return mint::spl_token_program_id();
  if (account->owner == mint::token_2022_program_id()) return mint::token_2022_program_id();
  return std::unexpected(
      AccountError::internal("mint owner " + account->owner.to_base58() + " ist kein SPL Token Programm"));
}

std::expected<std::vector<solana::KeyedAccount>, AccountError> fetch_token_accounts_for_program(
    const solana::RpcClient& client, const solana::Pubkey& owner, const solana::Pubkey& program_id) {
  // Filtered by one program id, so a wallet's accounts under both programs take two calls.
  auto accounts = client.get_token_accounts_by_owner(owner, solana::TokenAccountsFilter::program_id(program_id));
  if (!accounts)
    return std::unexpected(AccountError::internal("get_token_accounts_by_owner: " + accounts.error().text()));
  return std::move(*accounts);
}

std::expected<solana::Keypair, AccountError> decode_signing_key(const util::SecretString& secret) {
  // Whitespace around the revealed secret is trimmed before it is decoded from base58.
  auto keypair = solana::Keypair::from_base58(util::trim(secret.reveal()));
  // The layer's texts name what is wrong, never the bytes.
  if (!keypair) return std::unexpected(AccountError::internal("signing key: " + keypair.error().text()));
  return std::move(*keypair);
}

std::expected<void, AccountError> AccountManager::upsert_account_for_owner_pubkey(
    const Env& env, const std::string& owner, const std::string& token_account, const std::string& mint,
    const std::string& program, std::uint64_t raw_balance, std::uint8_t decimals, bool frozen,
    const std::string& origin) {
  // A connection failure returns before any write is attempted.
  HALVEK_TRY(conn, env.connection());
  return upsert_account_for_owner_pubkey(conn, owner, token_account, mint, program, raw_balance, decimals, frozen,
                                         origin);
}

std::expected<void, AccountError> AccountManager::upsert_account_for_owner_pubkey(
    const DbConn& conn, const std::string& owner, const std::string& token_account, const std::string& mint,
    const std::string& program, std::uint64_t raw_balance, std::uint8_t decimals, bool frozen,
    const std::string& origin) {
  return AccountDb::upsert_for_owner_pubkey(*conn, owner, token_account, mint, program, raw_balance, decimals, frozen,
                                            origin);
}

std::expected<void, AccountError> AccountManager::set_frozen_in_db(const DbConn& conn, const std::string& token_account,
                                                                   bool frozen) {
  return AccountDb::set_frozen(*conn, token_account, frozen);
}

}  // namespace halvek::account
