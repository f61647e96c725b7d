/*
 * Tests WalletDb against a fresh temporary database in each test, seeding boxes through BoxDb and
 * rows through raw SQL. The fixture's helpers create boxes with a seed phrase, create wallets,
 * read a wallet's vault path and count rows, so the tests check table contents as well as returned
 * values. The cases cover the derivation index shared by Solana and EVM, the exact text of each
 * failure, rollback when a trigger makes the vault insert fail, the keypair stored on import,
 * per-box key uniqueness, how the lists read their columns, and what deleting a wallet or a box
 * takes with it.
 */
#include "domains/wallet/db.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "domains/box/db.hpp"
#include "domains/crypto/derivation.hpp"
#include "platform/encoding/base58.hpp"
#include "support/temp_db.hpp"

namespace halvek::wallet {
namespace {

// The phrase each box gets by default; the expected keys and secret below are what the tests
// assert it yields at the indices in their names.
constexpr const char* kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kSolana0 = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
constexpr const char* kSolana0Secret =
    "27npWoNE4HfmLeQo1TyWcW7NEA28qnsnDK7kcttDQEWrCWnro83HMJ97rMmpvYYZRwDAvG4KRuB7hTBacvwD7bgi";
constexpr const char* kSolana1 = "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb";
constexpr const char* kEvm0 = "0x9858effd232b4033e47d90003d41ec34ecaeda94";
constexpr const char* kEvm1 = "0x6fac4d18c912343bf86fa7049364dd4e424ab9c0";
constexpr const char* kEvm2 = "0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a";

using S = WalletKeyScheme;

// A new TempDb per test, so each test starts with empty tables and titles may repeat across tests.
class WalletDbTest : public ::testing::Test {
 protected:
  testing::TempDb db;
  sqlite::Connection& conn() { return *db.conn(); }

  // A box holding phrase A.
  std::string box(const std::string& title, const char* phrase = kPhraseA) {
    // Box and box-vault ids are built from the title, so titles must be unique within one test.
    const std::string id = "box-" + title;
    EXPECT_TRUE(box::BoxDb::insert_box(conn(), id, title, ""));
    EXPECT_TRUE(box::BoxDb::insert_box_vault(conn(), "vault-" + title, id, util::SecretString(phrase)));
    return id;
  }
  // On failure it records the error and returns an empty Wallet, so the test goes on to its other
  // checks.
  Wallet create(const std::string& box_id, const std::string& title, S scheme = S::SolanaEd25519) {
    auto w = WalletDb::create(conn(), box_id, title, "", scheme);
    EXPECT_TRUE(w) << w.error().text();
    return w ? *w : Wallet{};
  }
  std::string path_of(const Wallet& w) { return WalletDb::get_vault(conn(), w.id)->derivation_path; }
  // Reads column 0 of the first row as an integer; meant for single-value queries such as
  // COUNT(*).
  std::int64_t count(const std::string& sql) {
    auto rows = conn().query(sql);
    return *(*rows->next())->get_int64(0);
  }
  // ASSERT_TRUE in a void helper ends only the helper, not the calling test.
  void exec(std::string_view sql, std::initializer_list<sqlite::Value> params = {}) {
    auto r = conn().execute(sql, params);
    ASSERT_TRUE(r) << sql << ": " << r.error().text;
  }
};

// Indices 0, 1, 2 and 3 are handed out in order whatever the scheme: the EVM wallet takes 2 and
// its path puts the index last, while the Solana paths put it in the account position.
TEST_F(WalletDbTest, IndexSequenceIsSharedBySolanaAndEvm) {
  const auto b = box("A");
  const Wallet s0 = create(b, "s0");
  const Wallet s1 = create(b, "s1");
  const Wallet e2 = create(b, "e2", S::EvmSecp256k1);
  const Wallet s3 = create(b, "s3");

  EXPECT_EQ(path_of(s0), "m/44'/501'/0'/0'");
  EXPECT_EQ(path_of(s1), "m/44'/501'/1'/0'");
  EXPECT_EQ(path_of(e2), "m/44'/60'/0'/0/2");
  EXPECT_EQ(path_of(s3), "m/44'/501'/3'/0'");
  EXPECT_EQ(s0.public_key, kSolana0);
  EXPECT_EQ(s1.public_key, kSolana1);
  EXPECT_EQ(e2.public_key, kEvm2);
  EXPECT_EQ(e2.key_scheme, S::EvmSecp256k1);
  // Derivation is deterministic, so fixed expected keys and secrets hold on every run.
  EXPECT_EQ(WalletDb::get_vault(conn(), s0.id)->secret_key.reveal(), kSolana0Secret);
  // The vault row shares the wallet's id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallet_vault WHERE id = wallet_id"), 4);
}

// The first EVM wallet in a box takes index 0, the same start as Solana.
TEST_F(WalletDbTest, EvmWalletsInAnEmptyBoxAndTheirVault) {
  const auto b = box("A");
  const Wallet e0 = create(b, "e0", S::EvmSecp256k1);
  const Wallet e1 = create(b, "e1", S::EvmSecp256k1);
  const Wallet e2 = create(b, "e2", S::EvmSecp256k1);
  EXPECT_EQ(e0.public_key, kEvm0);
  EXPECT_EQ(e1.public_key, kEvm1);
  EXPECT_EQ(e2.public_key, kEvm2);

  auto vault = WalletDb::get_vault(conn(), e0.id);
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->wallet_id, e0.id);
  EXPECT_EQ(vault->derivation_path, "m/44'/60'/0'/0/0");
  EXPECT_EQ(vault->public_key, kEvm0);
  // The EVM secret is stored as 0x-prefixed hex, unlike the base58 Solana secret.
  EXPECT_EQ(vault->secret_key.reveal(), "0x117e13ce84f3e1bd644f621f87f6b4bff11321978daa4f8d7bc38765c2f93acc");
}

// Box A ends up with only an "imported" path and a watch-only wallet, neither of which gives an
// index, so it starts at 0.
TEST_F(WalletDbTest, ImportedAndWatchOnlyWalletsDoNotMoveTheCounter) {
  const auto b = box("A");
  const auto other = box("B");
  ASSERT_TRUE(WalletDb::import_with_secret(conn(), b, "imp", "", util::SecretString(kSolana0Secret)));
  ASSERT_TRUE(WalletDb::create_watch_only(conn(), b, "watch", "", kSolana1));
  // Rows as a recovered box leaves them: indices 0 and 3, vault ids of their own.
  for (auto [id, index] : {std::pair{"r0", 0u}, std::pair{"r3", 3u}}) {
    // Rows are written directly, bypassing create, with vault ids that differ from the wallet ids.
    exec("INSERT INTO wallets (id, box_id, public_key, title, description) VALUES (?1, ?2, ?1, ?1, '')", {id, other});
    exec("INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES (?1, ?2, ?3, 's')",
         {std::string("v-") + id, id, crypto::solana_derivation_path(index)});
  }
  EXPECT_EQ(WalletDb::find_next_derivation_index(conn(), b).value(), 0u);
  // Indices 0 and 3 give 4: the gap at 1 and 2 is not filled.
  EXPECT_EQ(WalletDb::find_next_derivation_index(conn(), other).value(), 4u);
  // An unknown box is not an error here; it simply has no paths.
  EXPECT_EQ(WalletDb::find_next_derivation_index(conn(), "no-such-box").value(), 0u);
}

// After s0 at 0 and s1 at 1, deleting s1 leaves 0 as the highest, so the next wallet gets 1 and,
// derivation being deterministic, the same key s1 had.
TEST_F(WalletDbTest, DeletingTheTopWalletHandsItsIndexAndKeyOutAgain) {
  const auto b = box("A");
  create(b, "s0");
  const Wallet s1 = create(b, "s1");
  ASSERT_TRUE(WalletDb::remove(conn(), s1.id));
  const Wallet again = create(b, "again");
  EXPECT_EQ(path_of(again), "m/44'/501'/1'/0'");
  EXPECT_EQ(again.public_key, kSolana1);
  // A gap below the top stays.
  const Wallet s2 = create(b, "s2");
  ASSERT_TRUE(WalletDb::remove(conn(), again.id));
  // With s2 at 2 still present, removing "again" at 1 leaves 2 as the highest, so the next wallet
  // gets 3.
  EXPECT_EQ(path_of(create(b, "s3")), "m/44'/501'/3'/0'");
  (void)s2;
}

// Each case checks the exact error text and that neither table gained a row.
TEST_F(WalletDbTest, CreateFailures) {
  const auto b = box("A");
  ASSERT_TRUE(box::BoxDb::insert_box(conn(), "bare", "bare", ""));
  const auto bad = box("bad", "abandon abandon abandon");
  // Takes the title "taken" in box A, so the first case hits the per-box title constraint.
  create(b, "taken");

  struct Case {
    std::string box_id;
    std::string title;
    std::string error;
  };
  // "bare" has a box but no box vault and "nobox" has neither, so both fail at the phrase read;
  // the 3-word phrase fails at derivation; the duplicate title fails only at the insert, and the
  // rollback keeps the counts.
  const Case cases[] = {
      {b, "taken", "SQLite failure: `UNIQUE constraint failed: wallets.box_id, wallets.title`"},
      {"bare", "x", "Wallet not found: no wallet_box_vault for box_id=bare"},
      {"nobox", "x", "Wallet not found: no wallet_box_vault for box_id=nobox"},
      {bad, "x",
       "Internal error: invalid mnemonic: mnemonic has an invalid word count: 3. Word count must be 12, 15, 18, 21, "
       "or 24"},
  };
  for (const auto& c : cases) {
    const auto wallets = count("SELECT COUNT(*) FROM wallets");
    const auto vaults = count("SELECT COUNT(*) FROM wallet_vault");
    auto r = WalletDb::create(conn(), c.box_id, c.title, "", S::SolanaEd25519);
    ASSERT_FALSE(r) << c.box_id;
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(count("SELECT COUNT(*) FROM wallets"), wallets) << "nothing written";
    EXPECT_EQ(count("SELECT COUNT(*) FROM wallet_vault"), vaults);
  }
}

// The vault insert failing takes the wallet row back with it: no wallet is listed without its
// secret, the box's counter does not move, and the same command then succeeds.
TEST_F(WalletDbTest, FailingVaultInsertLeavesNoWalletAndARetrySucceeds) {
  const auto b = box("A");
  // 32 and 64 bytes are the two input lengths import accepts; the 64-byte one has a first half of
  // 9s and a zero second half.
  const std::string seed32 = encoding::base58_encode(std::vector<std::uint8_t>(32, 7));
  std::vector<std::uint8_t> pair64(64, 0);  // a wrong public half is replaced, not refused
  std::fill(pair64.begin(), pair64.begin() + 32, 9);
  const std::string secret64 = encoding::base58_encode(pair64);
  struct Case {
    const char* name;
    std::function<std::expected<Wallet, WalletError>()> add;
    const char* path;
  };
  // The EVM case expects index 1 because the Solana case took 0 on its retry, and the failed
  // attempts took none.
  const Case cases[] = {
      {"create solana", [&] { return WalletDb::create(conn(), b, "s", "", S::SolanaEd25519); }, "m/44'/501'/0'/0'"},
      {"create evm", [&] { return WalletDb::create(conn(), b, "e", "", S::EvmSecp256k1); }, "m/44'/60'/0'/0/1"},
      {"import 64 bytes",
       [&] { return WalletDb::import_with_secret(conn(), b, "i", "", util::SecretString(secret64)); }, nullptr},
      {"import 32 bytes", [&] { return WalletDb::import_with_secret(conn(), b, "j", "", util::SecretString(seed32)); },
       nullptr},
  };
  std::int64_t wallets = 0;
  for (const auto& c : cases) {
    exec("CREATE TRIGGER fault BEFORE INSERT ON wallet_vault BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    auto failed = c.add();
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().text(), "SQLite failure: `injected`") << c.name;
    // The failed attempt left the wallet count where it was before.
    EXPECT_EQ(count("SELECT COUNT(*) FROM wallets"), wallets) << c.name;

    exec("DROP TRIGGER fault;");
    auto added = c.add();
    ASSERT_TRUE(added) << c.name << ": " << added.error().text();
    ++wallets;
    EXPECT_EQ(count("SELECT COUNT(*) FROM wallets"), wallets) << c.name;
    // After the retry, no wallet is without a vault row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM wallets w WHERE NOT EXISTS "
                    "(SELECT 1 FROM wallet_vault v WHERE v.wallet_id = w.id)"),
              0)
        << c.name;
    // Imported wallets have the fixed path "imported", so only the derived cases check a path.
    if (c.path != nullptr) EXPECT_EQ(path_of(*added), c.path) << c.name;
  }
}

// Keeps the real first 32 bytes of kSolana0Secret, adds a wrong 0xAB second half and wraps the
// text in whitespace; the import still yields kSolana0 and stores the corrected secret.
TEST_F(WalletDbTest, ImportStoresTheCorrectedKeypair) {
  const auto b = box("A");
  auto seed = *encoding::base58_decode(kSolana0Secret);
  std::vector<std::uint8_t> wrong(seed.begin(), seed.begin() + 32);
  wrong.resize(64, 0xAB);
  auto w = WalletDb::import_with_secret(conn(), b, "imp", "d",
                                        util::SecretString("  " + encoding::base58_encode(wrong) + "\n"));
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->public_key, kSolana0);
  EXPECT_EQ(w->key_scheme, S::SolanaEd25519);
  EXPECT_EQ(w->description, "d");
  auto vault = WalletDb::get_vault(conn(), w->id);
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->derivation_path, "imported");
  EXPECT_EQ(vault->secret_key.reveal(), kSolana0Secret);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallet_vault WHERE id <> wallet_id"), 1) << "a vault id of its own";
}

// The unique key is (box_id, public_key): derived, imported and watch-only wallets all collide on
// it within box A, while box B accepts the same key once.
TEST_F(WalletDbTest, OneKeyPerBoxAcrossAllWaysOfAdding) {
  const auto a = box("A");
  const auto b = box("B");
  create(a, "derived");  // index 0 of phrase A: kSolana0
  const std::string unique_key = "SQLite failure: `UNIQUE constraint failed: wallets.box_id, wallets.public_key`";

  auto imported = WalletDb::import_with_secret(conn(), a, "imp", "", util::SecretString(kSolana0Secret));
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().text(), unique_key);
  auto watched = WalletDb::create_watch_only(conn(), a, "watch", "", kSolana0);
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().text(), unique_key);

  ASSERT_TRUE(WalletDb::import_with_secret(conn(), b, "imp", "", util::SecretString(kSolana0Secret)));
  auto twice = WalletDb::import_with_secret(conn(), b, "imp2", "", util::SecretString(kSolana0Secret));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), unique_key);
  // One derived wallet in A and one import in B; the failed attempts wrote nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallets"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallet_vault"), 2);
}

TEST_F(WalletDbTest, WatchOnlyHasNoVaultEntry) {
  const auto b = box("A");
  // Whitespace around the address is removed before it is stored.
  auto w = WalletDb::create_watch_only(conn(), b, "watch", "", std::string(" ") + kSolana1 + "\t");
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->public_key, kSolana1);
  const Wallet signer = create(b, "signer");

  // The plain lists include the watch-only wallet; only the secret-filtered list leaves it out.
  EXPECT_EQ(WalletDb::load_all(conn())->size(), 2u);
  EXPECT_EQ(WalletDb::load_for_box(conn(), b)->size(), 2u);
  EXPECT_EQ(WalletDb::list_wallets_with_box(conn())->size(), 2u);
  auto signers = WalletDb::list_wallets_with_box_and_secret(conn());
  ASSERT_TRUE(signers);
  ASSERT_EQ(signers->size(), 1u);
  EXPECT_EQ((*signers)[0].id, signer.id);

  // A watch-only wallet and an unknown id give the same not-found text.
  for (const auto& id : {w->id, std::string("no-such-wallet")}) {
    auto vault = WalletDb::get_vault(conn(), id);
    ASSERT_FALSE(vault);
    EXPECT_EQ(vault.error().text(), "Wallet not found: " + id);
  }
}

TEST_F(WalletDbTest, ListsReadColumnsAsSpecified) {
  const auto a = box("a");
  const auto B = box("B");
  // Box "a" is lower case and "B" upper case, to show byte order; wallet 1's key scheme is padded
  // with spaces.
  for (auto [id, box_id, title, scheme] :
       {std::tuple{"1", a, "zeta", " evm_secp256k1 "}, std::tuple{"2", a, "Alpha", "solana_ed25519"},
        std::tuple{"3", B, "zeta", "solana_ed25519"}})
    exec("INSERT INTO wallets (id, box_id, public_key, key_scheme, title, description) VALUES (?1, ?2, ?1, ?4, ?3, '')",
         {id, box_id, title, scheme});

  auto with_box = WalletDb::list_wallets_with_box(conn());
  ASSERT_TRUE(with_box);
  std::vector<std::string> order;
  for (const auto& w : *with_box) order.push_back(w.box_title + "/" + w.title);
  // "B" sorts before "a" and "Alpha" before "zeta" because the comparison is by byte value.
  EXPECT_EQ(order, (std::vector<std::string>{"B/zeta", "a/Alpha", "a/zeta"})) << "byte order";
  // Index 2 is a/zeta, wallet 1, whose padded scheme text still reads as EVM.
  EXPECT_EQ((*with_box)[2].key_scheme, S::EvmSecp256k1);

  // An unknown box gives an empty list, not an error.
  EXPECT_TRUE(WalletDb::load_for_box(conn(), "no-such-box")->empty());

  // A NULL description fails only the lists that read it.
  exec("UPDATE wallets SET description = NULL WHERE id = '2'");
  EXPECT_EQ(WalletDb::load_all(conn()).error().text(), "Null value");
  EXPECT_EQ(WalletDb::load_for_box(conn(), a).error().text(), "Null value");
  // Box B's list does not contain wallet 2, and the with-box list does not select description, so
  // both succeed.
  EXPECT_TRUE(WalletDb::load_for_box(conn(), B));
  EXPECT_TRUE(WalletDb::list_wallets_with_box(conn()));

  // A bad key scheme fails the whole list, and is the column reported when several are bad.
  exec("UPDATE wallets SET key_scheme = ' EVM_SECP256K1 ' WHERE id = '2'");
  // Spaces are trimmed but case is kept, so the upper-case name is rejected; wallet 2 also still
  // has the NULL description, and the key scheme error wins because it is read first.
  const std::string bad = "Internal error: invalid key_scheme 'EVM_SECP256K1', expected solana_ed25519|evm_secp256k1";
  EXPECT_EQ(WalletDb::load_all(conn()).error().text(), bad);
  EXPECT_EQ(WalletDb::list_wallets_with_box(conn()).error().text(), bad);
}

TEST_F(WalletDbTest, SaveAndDelete) {
  const auto a = box("A");
  const auto b = box("B");
  const Wallet one = create(a, "one");
  const Wallet two = create(a, "two");
  create(b, "three");

  // Titles are unique per box, so "three" can be used in A while B already has it.
  ASSERT_TRUE(WalletDb::save(conn(), one.id, "three", " new "));  // another box's title is fine
  // one now holds "three" in A, so two cannot take it.
  EXPECT_EQ(WalletDb::save(conn(), two.id, "three", "").error().text(),
            "SQLite failure: `UNIQUE constraint failed: wallets.box_id, wallets.title`");
  EXPECT_EQ(WalletDb::save(conn(), "nope", "x", "").error().text(), "Wallet not found: nope");
  auto listed = WalletDb::load_for_box(conn(), a);
  ASSERT_TRUE(listed);
  for (const auto& w : *listed) {
    if (w.id == one.id) {
      EXPECT_EQ(w.title, "three");
      // The description is stored as given, spaces included.
      EXPECT_EQ(w.description, " new ");
      EXPECT_EQ(w.public_key, one.public_key);
    } else {
      EXPECT_EQ(w.title, "two");
    }
  }

  // Rows in the tables linked to the wallet, to see which of them go with it.
  exec("INSERT INTO wallet_balances (id, wallet_id, asset, raw_balance, decimals) VALUES ('bal', ?1, 'SOL', 1, 9)",
       {one.id});
  exec(
      "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals) "
      "VALUES ('acc', ?1, 'ata', 'mint', 'classic', 5, 6)",
      {one.id});
  // The transaction row refers to the wallet's address, not its id.
  exec("INSERT INTO transactions (tx_id, watched_address) VALUES ('sig', ?1)", {one.public_key});
  // Ids compare exactly.
  std::string upper = one.id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(WalletDb::get_vault(conn(), upper).error().text(), "Wallet not found: " + upper);
  EXPECT_EQ(WalletDb::remove(conn(), upper).error().text(), "Wallet not found: " + upper);

  ASSERT_TRUE(WalletDb::remove(conn(), one.id));
  EXPECT_EQ(WalletDb::remove(conn(), one.id).error().text(), "Wallet not found: " + one.id);
  EXPECT_EQ(WalletDb::get_vault(conn(), one.id).error().text(), "Wallet not found: " + one.id);
  // two and three keep their vault rows; the removed wallet's balance and account rows are gone,
  // while the transaction row stays.
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallet_vault"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wallet_balances"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
}

// Deleting the box removes its derived and watch-only wallets, their vault rows and the account
// row.
TEST_F(WalletDbTest, BoxDeleteTakesItsWalletsAlong) {
  const auto a = box("A");
  const Wallet w = create(a, "w");
  ASSERT_TRUE(WalletDb::create_watch_only(conn(), a, "watch", "", kSolana1));
  exec(
      "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals) "
      "VALUES ('acc', ?1, 'ata', 'mint', 'classic', 5, 6)",
      {w.id});
  ASSERT_TRUE(box::BoxDb::remove(conn(), a));
  EXPECT_TRUE(WalletDb::load_all(conn())->empty());
  EXPECT_EQ(WalletDb::get_vault(conn(), w.id).error().text(), "Wallet not found: " + w.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
}

}  // namespace
}  // namespace halvek::wallet
