#pragma once
// The statements on wallets and their vault rows, run on the shared connection with positional
// parameters: one statement in autocommit, a wallet and its vault row in one transaction. No
// lock of its own is taken; safe on any thread. Every failure is a
// WalletError: the engine's text (Libsql), WalletNotFound or Internal.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "domains/wallet/types.hpp"
#include "error/error.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/secret.hpp"
#include "platform/util/text.hpp"

namespace halvek::wallet {

class WalletDb {
 public:
  // The one read through which signers obtain a wallet's key. WalletNotFound(wallet_id) when no
  // wallet has the id or the wallet is watch-only. The key scheme is not looked at: a caller
  // that needs a Solana keypair must refuse a secret it cannot parse as one.
  static std::expected<WalletVault, WalletError> get_vault(sqlite::Connection& conn, std::string_view wallet_id);

  // Whole lists or one error, never part of a list.
  static std::expected<std::vector<Wallet>, WalletError> load_all(sqlite::Connection& conn);
  static std::expected<std::vector<Wallet>, WalletError> load_for_box(sqlite::Connection& conn,
                                                                      std::string_view box_id);
  // Ordered by box title, then wallet title (byte order).
  static std::expected<std::vector<WalletWithBoxDto>, WalletError> list_wallets_with_box(sqlite::Connection& conn);
  // The same, only wallets with a vault entry (those that can sign); no secret is read.
  static std::expected<std::vector<WalletWithBoxDto>, WalletError> list_wallets_with_box_and_secret(
      sqlite::Connection& conn);

  // For the syncs: every wallet's id, or its public key, in the table's order, appended to `out`.
  // A listing that fails part way keeps what it read before; the failure is the engine's, for
  // the caller's domain to word.
  static std::expected<void, sqlite::Error> list_ids(sqlite::Connection& conn, std::vector<std::string>& out);
  static std::expected<void, sqlite::Error> list_public_keys(sqlite::Connection& conn, std::vector<std::string>& out);
  // The key as stored; WalletNotFound(id) when no wallet has the id.
  static std::expected<std::string, WalletError> public_key(sqlite::Connection& conn, std::string_view id);

  // WalletNotFound(id) when no row changed.
  static std::expected<void, WalletError> save(sqlite::Connection& conn, std::string_view id, std::string_view title,
                                               std::string_view description);
  // WalletNotFound(id) when no row went; the vault, balance and token-account rows go with it.
  static std::expected<void, WalletError> remove(sqlite::Connection& conn, std::string_view id);

  // The box's next key: index one above the highest in its vault paths, derived from its phrase.
  static std::expected<Wallet, WalletError> create(sqlite::Connection& conn, const std::string& box_id,
                                                   const std::string& title, const std::string& description,
                                                   WalletKeyScheme key_scheme,
                                                   util::IdSource new_id = util::new_uuid_v4);
  static std::expected<std::uint32_t, WalletError> find_next_derivation_index(sqlite::Connection& conn,
                                                                              std::string_view box_id);
  // A Solana wallet for a base58 secret of 32 or 64 bytes, with the path "imported".
  static std::expected<Wallet, WalletError> import_with_secret(sqlite::Connection& conn, const std::string& box_id,
                                                               const std::string& title, const std::string& description,
                                                               const util::SecretString& base58_secret,
                                                               util::IdSource new_id = util::new_uuid_v4);
  // A Solana address without a vault row.
  static std::expected<Wallet, WalletError> create_watch_only(sqlite::Connection& conn, const std::string& box_id,
                                                              const std::string& title, const std::string& description,
                                                              std::string_view public_key,
                                                              util::IdSource new_id = util::new_uuid_v4);

  // The wallet row and its vault row (`vault_id`, `path`, `secret`), inside the caller's
  // transaction: none of its own.
  static std::expected<void, WalletError> insert_with_vault_row(sqlite::Connection& conn, const Wallet& wallet,
                                                                std::string_view vault_id, std::string_view path,
                                                                const util::SecretString& secret);

  // Columns id, box_id, public_key, key_scheme, title, description; the key scheme is read first.
  static std::expected<Wallet, WalletError> wallet_from_row(const sqlite::Row& row);
  // Columns id, box_id, box_title, title, public_key, key_scheme; the key scheme is read first.
  static std::expected<WalletWithBoxDto, WalletError> wallet_with_box_from_row(const sqlite::Row& row);
};

}  // namespace halvek::wallet
