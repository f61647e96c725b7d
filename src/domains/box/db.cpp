/*
 * SQL statements and their wrappers for boxes and the seed-phrase vault rows tied to them. create
 * makes both ids and a random phrase first, then writes the box row and its vault row inside one
 * transaction. The other calls each run a single statement and map rows into Box, BoxStats or
 * WalletBoxVault, with engine errors lifted into WalletBoxError. Updates and deletes that change
 * no row become BoxNotFound. find_by_phrase streams the stored phrases through a caller's
 * predicate and stops at the first match.
 */
#include "domains/box/db.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "domains/crypto/mnemonic.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::box {
namespace {

constexpr std::string_view kInsertBox = "INSERT INTO boxes (id, title, description) VALUES (?1, ?2, ?3);";
constexpr std::string_view kInsertBoxVault =
    "INSERT INTO wallet_box_vault (id, box_id, seed_phrase) VALUES (?1, ?2, ?3);";
constexpr std::string_view kListBoxes = "SELECT id, title, description FROM boxes;";
// Each count is a subquery per box, so a box with no wallets still appears with zeros. Accounts
// are counted through the wallet join because they reference wallets, not boxes. Only strictly
// positive raw balances count as nonzero.
constexpr std::string_view kBoxStats = R"(SELECT
  b.id AS box_id,
  (SELECT COUNT(*) FROM wallets w WHERE w.box_id = b.id) AS wallet_count,
  (SELECT COUNT(*)
     FROM accounts a
     JOIN wallets w2 ON a.wallet_id = w2.id
     WHERE w2.box_id = b.id) AS account_count,
  (SELECT COUNT(*)
     FROM accounts a
     JOIN wallets w2 ON a.wallet_id = w2.id
     WHERE w2.box_id = b.id
     AND a.raw_balance > 0) AS nonzero_account_count
FROM boxes b
ORDER BY LOWER(b.title);)";
constexpr std::string_view kSaveBox = "UPDATE boxes SET title = ?2, description = ?3 WHERE id = ?1;";
constexpr std::string_view kDeleteBox = "DELETE FROM boxes WHERE id = ?1;";
// LIMIT 1 reads a single vault row for the box; which one, if several existed, is left to the
// engine.
constexpr std::string_view kSeedPhrase = "SELECT id, seed_phrase FROM wallet_box_vault WHERE box_id = ?1 LIMIT 1;";
// The inner join skips boxes without a vault row; ordering by lowered title and then id makes the
// first match deterministic.
constexpr std::string_view kBoxPhrases =
    "SELECT b.id, b.title, b.description, v.seed_phrase FROM boxes b JOIN wallet_box_vault v ON v.box_id = b.id "
    "ORDER BY LOWER(b.title), b.id;";

// A count as the engine gives it: negative ones read as 0, then the low 32 bits.
std::expected<std::uint32_t, WalletBoxError> count_at(const sqlite::Row& row, int column) {
  HALVEK_TRY(v, sqlite::lift<WalletBoxError>(row.get_int64(column)));
  // Example: -3 becomes 0, and 5000000000 keeps its low 32 bits, giving 705032704.
  return static_cast<std::uint32_t>(v < 0 ? 0 : v);
}

}  // namespace

std::expected<void, std::string> os_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // getrandom may fill fewer bytes than asked, so the loop carries on from the offset already
  // filled.
  while (done < out.size()) {
    const auto n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A call cut short by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<util::SecretString, WalletBoxError> BoxDb::generate_seed_phrase(RandomSource random) {
  // Sixteen bytes (128 bits) is the entropy the twelve-word phrase is built from.
  util::SecretBytes entropy(16);
  if (auto r = random(entropy.span()); !r)
    return std::unexpected(WalletBoxError::internal("could not read the system random source: " + r.error()));
  return crypto::mnemonic_from_entropy(entropy.span());
}

std::expected<Box, WalletBoxError> BoxDb::create(sqlite::Connection& conn, const std::string& title,
                                                 const std::string& description, RandomSource random,
                                                 util::IdSource new_id) {
  // new_id is called twice, box first and then vault, so the two rows get different ids and a
  // supplied IdSource sees that order.
  Box box{new_id(), title, description};
  const auto vault_id = new_id();
  HALVEK_TRY(phrase, generate_seed_phrase(random));
  // One transaction: a box never stays behind without its phrase.
  return conn.transaction([&]() -> std::expected<Box, WalletBoxError> {
    // If the box insert fails, for instance on a duplicate title, the lambda returns before the
    // vault insert and nothing from this call stays.
    HALVEK_TRY_VOID(insert_box(conn, box.id, box.title, box.description));
    HALVEK_TRY_VOID(insert_box_vault(conn, vault_id, box.id, phrase));
    return box;
  });
}

std::expected<void, WalletBoxError> BoxDb::insert_box(sqlite::Connection& conn, std::string_view id,
                                                      std::string_view title, std::string_view description) {
  // The changed-row count from execute is not used here; only failure matters.
  if (auto r = conn.execute(kInsertBox, {id, title, description}); !r)
    return std::unexpected(WalletBoxError(r.error()));
  return {};
}

std::expected<void, WalletBoxError> BoxDb::insert_box_vault(sqlite::Connection& conn, std::string_view vault_id,
                                                            std::string_view box_id,
                                                            const util::SecretString& seed_phrase) {
  if (auto r = conn.execute(kInsertBoxVault, {vault_id, box_id, seed_phrase}); !r)
    return std::unexpected(WalletBoxError(r.error()));
  return {};
}

std::expected<std::vector<Box>, WalletBoxError> BoxDb::list(sqlite::Connection& conn) {
  return sqlite::collect(conn.query(kListBoxes), [](const sqlite::Row& row) -> std::expected<Box, WalletBoxError> {
    // Any NULL column fails the whole list, not only that row, because collect stops at the first
    // error.
    HALVEK_TRY(id, sqlite::lift<WalletBoxError>(row.get_text(0)));
    HALVEK_TRY(title, sqlite::lift<WalletBoxError>(row.get_text(1)));
    HALVEK_TRY(description, sqlite::lift<WalletBoxError>(row.get_text(2)));
    return Box{std::move(id), std::move(title), std::move(description)};
  });
}

std::expected<std::vector<BoxStats>, WalletBoxError> BoxDb::stats(sqlite::Connection& conn) {
  return sqlite::collect(conn.query(kBoxStats), [](const sqlite::Row& row) -> std::expected<BoxStats, WalletBoxError> {
    HALVEK_TRY(id, sqlite::lift<WalletBoxError>(row.get_text(0)));
    HALVEK_TRY(wallets, count_at(row, 1));
    HALVEK_TRY(accounts, count_at(row, 2));
    HALVEK_TRY(nonzero, count_at(row, 3));
    return BoxStats{std::move(id), wallets, accounts, nonzero};
  });
}

std::expected<void, WalletBoxError> BoxDb::save(sqlite::Connection& conn, std::string_view id, std::string_view title,
                                                std::string_view description) {
  // execute gives the number of changed rows. Writing identical values still counts as one, so 0
  // means only that no box has this id.
  HALVEK_TRY(changed, sqlite::lift<WalletBoxError>(conn.execute(kSaveBox, {id, title, description})));
  if (changed == 0) return std::unexpected(WalletBoxError::box_not_found(id));
  return {};
}

std::expected<void, WalletBoxError> BoxDb::remove(sqlite::Connection& conn, std::string_view id) {
  // A second remove of the same id therefore reports BoxNotFound.
  HALVEK_TRY(changed, sqlite::lift<WalletBoxError>(conn.execute(kDeleteBox, {id})));
  if (changed == 0) return std::unexpected(WalletBoxError::box_not_found(id));
  return {};
}

std::expected<WalletBoxVault, WalletBoxError> BoxDb::seed_phrase(sqlite::Connection& conn, std::string_view id) {
  HALVEK_TRY(rows, sqlite::lift<WalletBoxError>(conn.query(kSeedPhrase, {id})));
  HALVEK_TRY(row, sqlite::lift<WalletBoxError>(rows.next()));
  // No vault row, whether the box is gone or was inserted bare, gives BoxNotFound with the
  // requested id.
  if (!row) return std::unexpected(WalletBoxError::box_not_found(id));
  HALVEK_TRY(vault_id, sqlite::lift<WalletBoxError>(row->get_text(0)));
  // The phrase column is read straight into a SecretString.
  HALVEK_TRY(phrase, sqlite::lift<WalletBoxError>(row->get_secret(1)));
  // The box id in the result is the requested id; the row supplies only the vault id and the
  // phrase.
  return WalletBoxVault{std::move(vault_id), std::string(id), std::move(phrase)};
}

std::expected<std::optional<Box>, WalletBoxError> BoxDb::find_by_phrase(
    sqlite::Connection& conn, const std::function<bool(const util::SecretString&)>& matches) {
  HALVEK_TRY(rows, sqlite::lift<WalletBoxError>(conn.query(kBoxPhrases)));
  for (;;) {
    HALVEK_TRY(row, sqlite::lift<WalletBoxError>(rows.next()));
    // Rows ran out with no match: success with an empty optional, not an error.
    if (!row) return std::nullopt;
    HALVEK_TRY(phrase, sqlite::lift<WalletBoxError>(row->get_secret(3)));
    if (!matches(phrase)) continue;
    // The other columns are read only for the matching row.
    HALVEK_TRY(id, sqlite::lift<WalletBoxError>(row->get_text(0)));
    HALVEK_TRY(title, sqlite::lift<WalletBoxError>(row->get_text(1)));
    HALVEK_TRY(description, sqlite::lift<WalletBoxError>(row->get_text(2)));
    return Box{std::move(id), std::move(title), std::move(description)};
  }
}

}  // namespace halvek::box
