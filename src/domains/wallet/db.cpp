/*
 * Persists wallets and their vault rows in SQLite through WalletDb's static methods, each taking
 * the caller's connection. Readers run one statement with positional parameters and map rows
 * through wallet_from_row or wallet_with_box_from_row, so one bad row fails the whole read.
 * Wallets are added in three ways: create derives a key from the box's seed phrase at the next
 * free index, import_with_secret stores a parsed Solana keypair under the path "imported", and
 * create_watch_only stores a bare address. The first two write the wallet row and vault row in one
 * transaction through insert_with_vault; a watch-only wallet is a single insert.
 */
#include "domains/wallet/db.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "domains/crypto/derivation.hpp"
#include "domains/wallet/keys.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::wallet {
namespace {

// Inner join: a watch-only wallet has no vault row, so it yields no row and reads as not found,
// the same as an unknown id.
constexpr std::string_view kGetVault = R"(SELECT w.public_key, v.derivation_path, v.secret_key
FROM wallets w
JOIN wallet_vault v ON v.wallet_id = w.id
WHERE w.id = ?1
LIMIT 1)";
// Column order must match wallet_from_row's indices: 0 id, 1 box_id, 2 public_key, 3 key_scheme, 4
// title, 5 description.
constexpr std::string_view kLoadAll = "SELECT id, box_id, public_key, key_scheme, title, description FROM wallets;";
constexpr std::string_view kLoadForBox = R"(SELECT id, box_id, public_key, key_scheme, title, description
FROM wallets
WHERE box_id = ?1;)";
// Column order matches wallet_with_box_from_row, which differs from kLoadAll: title is at 3,
// public_key at 4, key_scheme at 5. The inner join leaves out wallets without a matching box row.
constexpr std::string_view kListWithBox =
    R"(SELECT w.id, w.box_id, b.title AS box_title, w.title, w.public_key, w.key_scheme
FROM wallets w
JOIN boxes b ON w.box_id = b.id
ORDER BY b.title, w.title)";
// Same columns and order as kListWithBox; the EXISTS test filters on a vault row without selecting
// its secret.
constexpr std::string_view kListWithBoxAndSecret =
    R"(SELECT w.id, w.box_id, b.title AS box_title, w.title, w.public_key, w.key_scheme
FROM wallets w
JOIN boxes b ON w.box_id = b.id
WHERE EXISTS (SELECT 1 FROM wallet_vault v WHERE v.wallet_id = w.id)
ORDER BY b.title, w.title)";
constexpr std::string_view kListIds = "SELECT id FROM wallets;";
// Both columns are selected, but list_public_keys reads only column 1.
constexpr std::string_view kListKeys = "SELECT id, public_key FROM wallets;";
constexpr std::string_view kPublicKey = "SELECT public_key FROM wallets WHERE id = ?1 LIMIT 1;";
// ?1 is the id, ?2 and ?3 the new texts; save uses the returned row count to tell a missing id.
constexpr std::string_view kSave = "UPDATE wallets SET title = ?2, description = ?3 WHERE id = ?1;";
constexpr std::string_view kDelete = "DELETE FROM wallets WHERE id = ?1;";
constexpr std::string_view kInsertWallet =
    R"(INSERT INTO wallets (id, box_id, public_key, key_scheme, title, description)
VALUES (?1, ?2, ?3, ?4, ?5, ?6);)";
// wallet_id is ?2; create passes the wallet's own id as ?1, while import_with_secret passes a
// fresh one.
constexpr std::string_view kInsertVault = R"(INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key)
VALUES (?1, ?2, ?3, ?4);)";
// Every vault path of the box, derived or imported; find_next_derivation_index skips those it
// cannot read an index from.
constexpr std::string_view kVaultPathsOfBox = R"(SELECT v.derivation_path
FROM wallet_vault v
JOIN wallets w ON v.wallet_id = w.id
WHERE w.box_id = ?1)";
constexpr std::string_view kBoxSeedPhrase = "SELECT seed_phrase FROM wallet_box_vault WHERE box_id = ?1 LIMIT 1;";

// The key scheme is stored as its text form, which key_scheme_from_column reads back when rows are
// loaded.
std::expected<void, WalletError> insert_wallet(sqlite::Connection& conn, const Wallet& w) {
  if (auto r =
          conn.execute(kInsertWallet, {w.id, w.box_id, w.public_key, to_text(w.key_scheme), w.title, w.description});
      !r)
    return std::unexpected(WalletError(r.error()));
  return {};
}

// Engine errors, such as a constraint failure or a trigger abort, come back as a WalletError
// carrying the engine's text.
std::expected<void, WalletError> insert_vault(sqlite::Connection& conn, std::string_view id, std::string_view wallet_id,
                                              std::string_view path, const util::SecretString& secret) {
  if (auto r = conn.execute(kInsertVault, {id, wallet_id, path, secret}); !r)
    return std::unexpected(WalletError(r.error()));
  return {};
}

// The wallet row and its vault row in one transaction: a wallet is never listed without the
// secret it was made with.
std::expected<Wallet, WalletError> insert_with_vault(sqlite::Connection& conn, Wallet wallet, std::string_view vault_id,
                                                     std::string_view path, const util::SecretString& secret) {
  // Returning an error from the lambda is what undoes the wallet row already inserted, so a
  // failing vault insert leaves no wallet behind.
  return conn.transaction([&]() -> std::expected<Wallet, WalletError> {
    if (auto r = WalletDb::insert_with_vault_row(conn, wallet, vault_id, path, secret); !r)
      return std::unexpected(r.error());
    // Runs only after both inserts succeeded; the wallet is moved out of the capture.
    return std::move(wallet);
  });
}

// Its rows are gone before the caller writes, so the read ends before the inserts begin.
std::expected<util::SecretString, WalletError> box_seed_phrase(sqlite::Connection& conn, const std::string& box_id) {
  // ?1 binds box_id; a box without a vault row and a box that does not exist both end at the
  // not-found below.
  HALVEK_TRY(rows, sqlite::lift<WalletError>(conn.query(kBoxSeedPhrase, {box_id})));
  HALVEK_TRY(row, sqlite::lift<WalletError>(rows.next()));
  if (!row) return std::unexpected(WalletError::wallet_not_found("no wallet_box_vault for box_id=" + box_id));
  // Read with get_secret, so the phrase is returned as a SecretString.
  return sqlite::lift<WalletError>(row->get_secret(0));
}

}  // namespace

// Wallet row first, then vault row, which refers to wallet.id; an error from the first insert
// returns before the second runs.
std::expected<void, WalletError> WalletDb::insert_with_vault_row(sqlite::Connection& conn, const Wallet& wallet,
                                                                 std::string_view vault_id, std::string_view path,
                                                                 const util::SecretString& secret) {
  HALVEK_TRY_VOID(insert_wallet(conn, wallet));
  return insert_vault(conn, vault_id, wallet.id, path, secret);
}

// Returns on the first failing column; column 3 is read first, so a row with both a bad key scheme
// and a NULL text reports the key scheme.
std::expected<Wallet, WalletError> WalletDb::wallet_from_row(const sqlite::Row& row) {
  HALVEK_TRY(scheme_text, sqlite::lift<WalletError>(row.get_text(3)));
  HALVEK_TRY(scheme, key_scheme_from_column(scheme_text));
  HALVEK_TRY(id, sqlite::lift<WalletError>(row.get_text(0)));
  HALVEK_TRY(box_id, sqlite::lift<WalletError>(row.get_text(1)));
  HALVEK_TRY(public_key, sqlite::lift<WalletError>(row.get_text(2)));
  HALVEK_TRY(title, sqlite::lift<WalletError>(row.get_text(4)));
  HALVEK_TRY(description, sqlite::lift<WalletError>(row.get_text(5)));
  return Wallet{std::move(id), std::move(box_id), std::move(public_key),
                scheme,        std::move(title),  std::move(description)};
}

// Description is not selected, so unlike wallet_from_row a NULL description does not fail these
// lists.
std::expected<WalletWithBoxDto, WalletError> WalletDb::wallet_with_box_from_row(const sqlite::Row& row) {
  HALVEK_TRY(scheme_text, sqlite::lift<WalletError>(row.get_text(5)));
  HALVEK_TRY(scheme, key_scheme_from_column(scheme_text));
  HALVEK_TRY(id, sqlite::lift<WalletError>(row.get_text(0)));
  HALVEK_TRY(box_id, sqlite::lift<WalletError>(row.get_text(1)));
  HALVEK_TRY(box_title, sqlite::lift<WalletError>(row.get_text(2)));
  HALVEK_TRY(title, sqlite::lift<WalletError>(row.get_text(3)));
  HALVEK_TRY(public_key, sqlite::lift<WalletError>(row.get_text(4)));
  return WalletWithBoxDto{std::move(id),    std::move(box_id),     std::move(box_title),
                          std::move(title), std::move(public_key), scheme};
}

// Ids match exactly, so a differently cased id is not found; the error carries the id as given.
std::expected<WalletVault, WalletError> WalletDb::get_vault(sqlite::Connection& conn, std::string_view wallet_id) {
  HALVEK_TRY(rows, sqlite::lift<WalletError>(conn.query(kGetVault, {wallet_id})));
  HALVEK_TRY(row, sqlite::lift<WalletError>(rows.next()));
  if (!row) return std::unexpected(WalletError::wallet_not_found(wallet_id));
  HALVEK_TRY(public_key, sqlite::lift<WalletError>(row->get_text(0)));
  HALVEK_TRY(path, sqlite::lift<WalletError>(row->get_text(1)));
  HALVEK_TRY(secret, sqlite::lift<WalletError>(row->get_secret(2)));
  // wallet_id is the argument itself, not a column; the WHERE clause makes it equal to the row's
  // id.
  return WalletVault{std::string(wallet_id), std::move(path), std::move(public_key), std::move(secret)};
}

// collect maps every row through wallet_from_row; one failing row fails the call and no list is
// returned.
std::expected<std::vector<Wallet>, WalletError> WalletDb::load_all(sqlite::Connection& conn) {
  return sqlite::collect(conn.query(kLoadAll), wallet_from_row);
}

std::expected<std::vector<Wallet>, WalletError> WalletDb::load_for_box(sqlite::Connection& conn,
                                                                       std::string_view box_id) {
  return sqlite::collect(conn.query(kLoadForBox, {box_id}), wallet_from_row);
}

// Appends to out rather than replacing it, so the caller chooses whether to clear it first.
std::expected<void, sqlite::Error> WalletDb::list_ids(sqlite::Connection& conn, std::vector<std::string>& out) {
  const auto id_of = [](const sqlite::Row& row) { return row.get_text(0); };
  return sqlite::collect(conn.query(kListIds), id_of, out);
}

std::expected<void, sqlite::Error> WalletDb::list_public_keys(sqlite::Connection& conn, std::vector<std::string>& out) {
  // Column 1 of kListKeys is public_key; column 0, the id, is ignored.
  const auto key_of = [](const sqlite::Row& row) { return row.get_text(1); };
  return sqlite::collect(conn.query(kListKeys), key_of, out);
}

// A missing id is reported as wallet_not_found, not as an empty key.
std::expected<std::string, WalletError> WalletDb::public_key(sqlite::Connection& conn, std::string_view id) {
  HALVEK_TRY(rows, sqlite::lift<WalletError>(conn.query(kPublicKey, {id})));
  HALVEK_TRY(row, sqlite::lift<WalletError>(rows.next()));
  if (!row) return std::unexpected(WalletError::wallet_not_found(id));
  return sqlite::lift<WalletError>(row->get_text(0));
}

std::expected<std::vector<WalletWithBoxDto>, WalletError> WalletDb::list_wallets_with_box(sqlite::Connection& conn) {
  return sqlite::collect(conn.query(kListWithBox), wallet_with_box_from_row);
}

std::expected<std::vector<WalletWithBoxDto>, WalletError> WalletDb::list_wallets_with_box_and_secret(
    sqlite::Connection& conn) {
  return sqlite::collect(conn.query(kListWithBoxAndSecret), wallet_with_box_from_row);
}

// Zero changed rows means no such id; a title already used in the same box fails on the unique
// constraint with the engine's text instead.
std::expected<void, WalletError> WalletDb::save(sqlite::Connection& conn, std::string_view id, std::string_view title,
                                                std::string_view description) {
  HALVEK_TRY(changed, sqlite::lift<WalletError>(conn.execute(kSave, {id, title, description})));
  if (changed == 0) return std::unexpected(WalletError::wallet_not_found(id));
  return {};
}

// Only the one DELETE is sent here; the vault, balance and account rows that disappear with the
// wallet are removed by the schema.
std::expected<void, WalletError> WalletDb::remove(sqlite::Connection& conn, std::string_view id) {
  HALVEK_TRY(changed, sqlite::lift<WalletError>(conn.execute(kDelete, {id})));
  if (changed == 0) return std::unexpected(WalletError::wallet_not_found(id));
  return {};
}

// Scans every vault path of the box instead of keeping a counter, so the answer follows from what
// exists: indices 0 and 3 give 4, and deleting the top wallet frees its index again.
std::expected<std::uint32_t, WalletError> WalletDb::find_next_derivation_index(sqlite::Connection& conn,
                                                                               std::string_view box_id) {
  HALVEK_TRY(paths, sqlite::collect(conn.query(kVaultPathsOfBox, {box_id}),
                                    [](const sqlite::Row& row) { return sqlite::lift<WalletError>(row.get_text(0)); }));
  std::optional<std::uint32_t> highest;
  // value_or(0) seeds the maximum on the first parsed index; the optional keeps a lone index 0
  // (answer 1) apart from no index at all (answer 0).
  for (const auto& path : paths)
    if (auto index = extract_index(path)) highest = std::max(highest.value_or(0), *index);
  // No readable index, which includes an empty or unknown box, starts the sequence at 0.
  if (!highest) return 0;
  // Wrapping around would hand out index 0 again, that is an existing key.
  if (*highest == std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(WalletError::internal("no derivation index left in this box"));
  // Example: highest index 2 gives 3.
  return *highest + 1;
}

// The index and phrase are read before the transaction opens; the phrase query is finished before
// insert_with_vault writes.
std::expected<Wallet, WalletError> WalletDb::create(sqlite::Connection& conn, const std::string& box_id,
                                                    const std::string& title, const std::string& description,
                                                    WalletKeyScheme key_scheme, util::IdSource new_id) {
  HALVEK_TRY(index, find_next_derivation_index(conn, box_id));
  // Any scheme other than EvmSecp256k1 takes the Solana path and derivation.
  const bool evm = key_scheme == WalletKeyScheme::EvmSecp256k1;
  // Both schemes draw from the same index sequence of the box; only the path layout differs.
  const auto path = evm ? crypto::evm_derivation_path(index) : crypto::solana_derivation_path(index);

  HALVEK_TRY(phrase, box_seed_phrase(conn, box_id));
  // The same phrase and index give the same key, so a reused index hands out the same public key
  // again.
  auto derived =
      evm ? crypto::derive_evm_wallet(phrase.reveal(), index) : crypto::derive_hd_wallet(phrase.reveal(), index);
  // A derivation failure, such as a phrase with a bad word count, becomes an Internal error
  // carrying the deriver's text.
  if (!derived) return std::unexpected(WalletError::internal(derived.error()));

  Wallet wallet{new_id(), box_id, std::move(derived->public_key), key_scheme, title, description};
  // The vault row shares the wallet's id.
  const std::string vault_id = wallet.id;
  // vault_id was copied out above because wallet is moved in this same call, and the order in
  // which arguments are evaluated is unspecified.
  return insert_with_vault(conn, std::move(wallet), vault_id, path, derived->secret_key);
}

std::expected<Wallet, WalletError> WalletDb::import_with_secret(sqlite::Connection& conn, const std::string& box_id,
                                                                const std::string& title,
                                                                const std::string& description,
                                                                const util::SecretString& base58_secret,
                                                                util::IdSource new_id) {
  // A secret that does not parse is returned before any id is drawn.
  HALVEK_TRY(keypair, keypair_from_base58_secret(base58_secret));
  // The keypair is re-encoded and this is what gets stored, so surrounding whitespace and a wrong
  // public half in the input do not reach the vault.
  const auto secret = keypair.to_base58();
  Wallet wallet{new_id(), box_id, keypair.pubkey().to_base58(), WalletKeyScheme::SolanaEd25519, title, description};
  // A second new_id call, so the vault row gets an id of its own, unlike in create.
  const auto vault_id = new_id();
  // The path "imported" yields no index, so an imported wallet does not move the box's derivation
  // counter.
  return insert_with_vault(conn, std::move(wallet), vault_id, "imported", secret);
}

// A single autocommit insert with no vault row, so get_vault reports the wallet as not found and
// list_wallets_with_box_and_secret leaves it out.
std::expected<Wallet, WalletError> WalletDb::create_watch_only(sqlite::Connection& conn, const std::string& box_id,
                                                               const std::string& title, const std::string& description,
                                                               std::string_view public_key, util::IdSource new_id) {
  // The parsed address is stored rather than the raw argument, so surrounding whitespace does not
  // reach the row.
  HALVEK_TRY(address, parse_watch_only_address(public_key));
  Wallet wallet{new_id(), box_id, std::move(address), WalletKeyScheme::SolanaEd25519, title, description};
  // A key already present in the box fails here on the (box_id, public_key) unique constraint.
  HALVEK_TRY_VOID(insert_wallet(conn, wallet));
  return wallet;
}

}  // namespace halvek::wallet
