/*
 * Tests of BoxDb against a temporary database with the real schema. They cover creation and its
 * phrase, and rollback when a vault insert or the random source fails. They also cover unique
 * titles, list order against stats order, NULL handling, save and remove results, and cascading
 * deletes. Helpers write wallets, token accounts and raw SQL directly, so the counting and cascade
 * paths can be set up precisely. Each fixture test builds its own TempDb, so tests share no rows.
 */
#include "domains/box/db.hpp"

#include <gtest/gtest.h>

#include <set>

#include "domains/crypto/mnemonic.hpp"
#include "support/temp_db.hpp"

namespace halvek::box {
namespace {

// Expects the query to yield one integer row, as COUNT(*) does, and returns that integer.
std::int64_t count(sqlite::Connection& conn, const std::string& sql) {
  auto rows = conn.query(sql);
  EXPECT_TRUE(rows) << sql;
  auto row = rows->next();
  return *(*row)->get_int64(0);
}

// An ASSERT inside a void helper ends only this helper, not the test that called it.
void exec(sqlite::Connection& conn, std::string_view sql, std::initializer_list<sqlite::Value> params = {}) {
  auto r = conn.execute(sql, params);
  ASSERT_TRUE(r) << sql << ": " << r.error().text;
}

// A wallet row and, optionally, token accounts with these raw balances.
void add_wallet(sqlite::Connection& conn, const std::string& box_id, const std::string& wallet_id,
                std::initializer_list<int> balances = {}) {
  // The public key and title come from the wallet id, e.g. w1 gives pk-w1 and t-w1, keeping them
  // distinct across wallets.
  exec(conn, "INSERT INTO wallets (id, box_id, public_key, title, description) VALUES (?1, ?2, ?3, ?4, '')",
       {wallet_id, box_id, "pk-" + wallet_id, "t-" + wallet_id});
  int n = 0;
  for (int b : balances) {
    // Account ids follow the wallet: w1 with three balances gives w1-acc0, w1-acc1 and w1-acc2.
    const auto id = wallet_id + "-acc" + std::to_string(n++);
    exec(conn,
         "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals) "
         "VALUES (?1, ?2, ?3, 'mint', 'classic', ?4, 6)",
         {id, wallet_id, "ata-" + id, b});
  }
}

class BoxDbTest : public ::testing::Test {
 protected:
  testing::TempDb db;
  sqlite::Connection& conn() { return *db.conn(); }
};

TEST_F(BoxDbTest, EmptyDatabaseListsNothing) {
  EXPECT_TRUE(BoxDb::list(conn())->empty());
  EXPECT_TRUE(BoxDb::stats(conn())->empty());
}

TEST_F(BoxDbTest, CreateStoresBoxAndAFreshValidPhrase) {
  auto a = BoxDb::create(conn(), "A", "first");
  // BoxDb accepts empty title and description; length rules are applied by the command layer.
  auto b = BoxDb::create(conn(), "", "");  // nothing is validated
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->title, "A");
  EXPECT_EQ(a->description, "first");
  // 36 characters is the hyphenated UUID form, and index 14 holds its version digit.
  EXPECT_EQ(a->id.size(), 36u);
  EXPECT_EQ(a->id[14], '4');  // version 4

  auto va = BoxDb::seed_phrase(conn(), a->id);
  auto vb = BoxDb::seed_phrase(conn(), b->id);
  ASSERT_TRUE(va && vb);
  EXPECT_EQ(va->box_id, a->id);
  // The vault row has its own id, distinct from the box id.
  EXPECT_NE(va->id, a->id);
  EXPECT_NE(va->seed_phrase.reveal(), vb->seed_phrase.reveal());
  for (const auto* v : {&*va, &*vb}) {
    const auto& phrase = v->seed_phrase.reveal();
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11) << "twelve words, single spaces";
    // The phrase must parse as a mnemonic and read back as the same text.
    auto read = crypto::read_mnemonic(phrase);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->reveal(), phrase);
  }
}

// The phrase insert failing (a full disk, a lock) takes the box row back with it, and the
// same create then succeeds.
TEST_F(BoxDbTest, FailingPhraseInsertLeavesNoBoxAndARetrySucceeds) {
  // The trigger aborts every vault insert, so create fails after its box insert has run, which
  // exercises the rollback.
  exec(conn(), "CREATE TRIGGER fault BEFORE INSERT ON wallet_box_vault BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  auto failed = BoxDb::create(conn(), "A", "first");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "SQLite failure: `injected`");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM boxes"), 0);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM wallet_box_vault"), 0);

  // With the trigger gone, a retry with the same title succeeds, so the failure left no row behind
  // to clash with.
  exec(conn(), "DROP TRIGGER fault;");
  auto box = BoxDb::create(conn(), "A", "first");
  ASSERT_TRUE(box) << box.error().text();
  EXPECT_TRUE(BoxDb::seed_phrase(conn(), box->id));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM boxes"), 1);
}

TEST(BoxDb, GeneratedPhrasesDiffer) {
  std::set<std::string> phrases;
  // A set drops repeats, so twenty entries means twenty distinct phrases.
  for (int i = 0; i < 20; ++i) phrases.insert(BoxDb::generate_seed_phrase()->reveal());
  EXPECT_EQ(phrases.size(), 20u);
}

TEST_F(BoxDbTest, FailingRandomSourceWritesNothing) {
  // The injected source fails without touching the buffer; create wraps its text as an internal
  // error.
  auto r = BoxDb::create(conn(), "A", "", [](std::span<std::uint8_t>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Internal error: could not read the system random source: Resource temporarily unavailable");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM boxes"), 0);
}

TEST_F(BoxDbTest, DuplicateTitlePassesTheEngineTextAndWritesNothing) {
  ASSERT_TRUE(BoxDb::create(conn(), "Main", ""));
  auto r = BoxDb::create(conn(), "Main", "other");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), WalletBoxError::Kind::Libsql);
  // The second create fails on the box insert, so the engine's unique-constraint text passes
  // through unchanged and the first box's single vault row remains.
  EXPECT_EQ(r.error().text(), "SQLite failure: `UNIQUE constraint failed: boxes.title`");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM boxes"), 1);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM wallet_box_vault"), 1);
}

TEST_F(BoxDbTest, ListKeepsInsertionOrderStatsSortByLowerCasedTitle) {
  auto beta = BoxDb::create(conn(), "beta", "");
  auto alpha = BoxDb::create(conn(), "Alpha", "");
  auto gamma = BoxDb::create(conn(), "gamma", "");
  ASSERT_TRUE(beta && alpha && gamma);
  // Alpha ends up with wallets w1 (balances 0, 5, 0) and w2 (none), which is 2 wallets, 3 accounts
  // and 1 nonzero. Gamma is 1, 1, 1, and beta stays at zeros.
  add_wallet(conn(), alpha->id, "w1", {0, 5, 0});
  add_wallet(conn(), alpha->id, "w2");
  add_wallet(conn(), gamma->id, "w3", {7});

  auto list = BoxDb::list(conn());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  // list follows insertion order: beta, Alpha, gamma.
  EXPECT_EQ((*list)[0].title, "beta");
  EXPECT_EQ((*list)[1].title, "Alpha");
  EXPECT_EQ((*list)[2].title, "gamma");

  auto stats = BoxDb::stats(conn());
  ASSERT_TRUE(stats);
  ASSERT_EQ(stats->size(), 3u);
  struct Expected {
    std::string id;
    std::uint32_t wallets, accounts, nonzero;
  };
  // stats sorts without regard to case: Alpha, beta, gamma, although Alpha was inserted second and
  // starts with a capital.
  const Expected expected[] = {{alpha->id, 2, 3, 1}, {beta->id, 0, 0, 0}, {gamma->id, 1, 1, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*stats)[i].box_id, expected[i].id);
    EXPECT_EQ((*stats)[i].wallet_count, expected[i].wallets);
    EXPECT_EQ((*stats)[i].account_count, expected[i].accounts);
    EXPECT_EQ((*stats)[i].nonzero_account_count, expected[i].nonzero);
  }
}

TEST_F(BoxDbTest, NullDescriptionFailsTheWholeList) {
  ASSERT_TRUE(BoxDb::create(conn(), "ok", ""));
  // The raw insert goes around BoxDb to plant a NULL description, which the schema accepts.
  exec(conn(), "INSERT INTO boxes (id, title, description) VALUES ('x', 'no description', NULL)");
  auto r = BoxDb::list(conn());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Null value");
}

TEST_F(BoxDbTest, SaveChangesOnlyAKnownBoxAndKeepsConstraints) {
  auto a = BoxDb::create(conn(), "A", "a");
  auto b = BoxDb::create(conn(), "B", "b");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(BoxDb::save(conn(), a->id, "A", "a")) << "unchanged values still count as a change";
  // Spaces are stored as given; nothing trims the title.
  ASSERT_TRUE(BoxDb::save(conn(), a->id, " A2 ", ""));

  auto unknown = BoxDb::save(conn(), "no-such-box", "x", "y");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Wallet Box not found: no-such-box");

  // b cannot take a's title, and the failed update leaves b's description unchanged as well.
  auto clash = BoxDb::save(conn(), b->id, " A2 ", "changed");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().text(), "SQLite failure: `UNIQUE constraint failed: boxes.title`");

  auto list = BoxDb::list(conn());
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].title, " A2 ");
  EXPECT_EQ((*list)[0].description, "");
  EXPECT_EQ((*list)[1].title, "B");
  EXPECT_EQ((*list)[1].description, "b");
}

TEST_F(BoxDbTest, DeleteCascadesToEverythingOfTheBoxButHistory) {
  auto keep = BoxDb::create(conn(), "keep", "");
  auto gone = BoxDb::create(conn(), "gone", "");
  ASSERT_TRUE(keep && gone);
  add_wallet(conn(), gone->id, "g1", {1, 0});
  add_wallet(conn(), keep->id, "k1", {3});
  for (const char* w : {"g1", "k1"}) {
    // Each wallet gets a vault row and a balance row keyed by its own id, so the counts after the
    // delete show what the cascade removed.
    exec(conn(),
         "INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES (?1, ?1, 'imported', 's')", {w});
    exec(conn(),
         "INSERT INTO wallet_balances (id, wallet_id, asset, raw_balance, decimals) VALUES (?1, ?1, 'SOL', 1, 9)", {w});
  }
  // The transaction is linked to the removed wallet only by address, not by a key, so it survives
  // the delete.
  exec(conn(), "INSERT INTO transactions (tx_id, watched_address) VALUES ('sig', 'pk-g1')");

  ASSERT_TRUE(BoxDb::remove(conn(), gone->id));
  const std::pair<const char*, std::int64_t> remaining[] = {
      {"SELECT COUNT(*) FROM boxes", 1},           {"SELECT COUNT(*) FROM wallet_box_vault", 1},
      {"SELECT COUNT(*) FROM wallets", 1},         {"SELECT COUNT(*) FROM wallet_vault", 1},
      {"SELECT COUNT(*) FROM wallet_balances", 1}, {"SELECT COUNT(*) FROM accounts", 1},
      {"SELECT COUNT(*) FROM transactions", 1},
  };
  // Each count is 1: only the kept box's rows remain, plus the transaction, which is not tied to
  // any box.
  for (const auto& [sql, n] : remaining) EXPECT_EQ(count(conn(), sql), n) << sql;
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM wallets WHERE id = 'k1'"), 1);

  // With its vault row cascaded away, the phrase lookup for the removed box reports BoxNotFound.
  auto phrase = BoxDb::seed_phrase(conn(), gone->id);
  ASSERT_FALSE(phrase);
  EXPECT_EQ(phrase.error().text(), "Wallet Box not found: " + gone->id);
  auto again = BoxDb::remove(conn(), gone->id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Wallet Box not found: " + gone->id);
}

TEST_F(BoxDbTest, BoxWithoutVaultRowHasNoPhrase) {
  // insert_box alone writes no vault row, a state that create's transaction never leaves behind.
  ASSERT_TRUE(BoxDb::insert_box(conn(), "bare", "bare", ""));
  auto r = BoxDb::seed_phrase(conn(), "bare");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), WalletBoxError::Kind::BoxNotFound);
  EXPECT_EQ(r.error().text(), "Wallet Box not found: bare");
}

}  // namespace
}  // namespace halvek::box
