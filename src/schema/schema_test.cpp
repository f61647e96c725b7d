/*
 * Tests the schema code against real database files. Some come fresh from TempDb, and others are
 * built by make_at_version at an older or newer version and reopened with open_raw, which does not
 * call full_schema. Helpers read one-column results as strings or a single integer, and file_bytes
 * compares whole files to show that an open wrote nothing. The checks cover the full layout down
 * to column defaults and foreign keys, upgrades that keep their rows, refusal of newer files,
 * failed steps rolling back, and lookup indexes that leave query results unchanged.
 */
#include "schema/schema.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_db.hpp"

namespace halvek::schema {
namespace {

using halvek::testing::TempDb;
using halvek::testing::TempDir;

// Opens path with the shared test key; a failed open is recorded as a test failure carrying the
// engine's text.
std::shared_ptr<sqlite::Connection> open_raw(const std::filesystem::path& path) {
  auto conn = sqlite::Connection::open(path.string(), util::SecretString(halvek::testing::kTestDbKey));
  if (!conn) ADD_FAILURE() << conn.error().text;
  return *conn;
}

// Collects column 0 of every row as text. A query or step error becomes a test failure and ends
// the list early, so a comparison then shows what was read before it.
std::vector<std::string> strings(sqlite::Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto rows = conn.query(sql);
  if (!rows) {
    ADD_FAILURE() << rows.error().text;
    return out;
  }
  while (true) {
    // next() yields an error, an empty optional at the end of the rows, or a row.
    auto row = rows->next();
    if (!row) {
      ADD_FAILURE() << row.error().text;
      break;
    }
    if (!*row) break;
    out.push_back((*row)->get_text(0).value());
  }
  return out;
}

// Column 0 of the first row; expects the query to succeed and to return at least one row.
std::int64_t integer(sqlite::Connection& conn, const std::string& sql) {
  auto rows = conn.query(sql);
  return rows.value().next().value()->get_int64(0).value();
}

// The whole file read in binary mode, so a comparison sees every byte as stored.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file at `version` as an older build left it: the migrations up to it, nothing after.
void make_at_version(const std::filesystem::path& path, std::int64_t version, const std::string& extra = "") {
  // The extra SQL runs after the migrations and before the version is set, so a fixture can add
  // rows or a clashing column at that version.
  auto conn = open_raw(path);
  std::string batch;
  // No BEGIN and no per-step version bump, unlike ensure_latest_schema; only the final version is
  // written.
  for (std::int64_t v = 0; v < version; ++v) batch += std::string(MIGRATIONS[v]) + "\n";
  batch += extra + "\nPRAGMA user_version = " + std::to_string(version) + ";";
  ASSERT_TRUE(conn->execute_batch(batch)) << "fixture";
}

// Expects the TempDb connection at version 3 with foreign keys on. Here sqlite_master's rowid
// order follows creation order, so the table and index lists mirror the statement order of
// migration 1; the lookup indexes are absent because nothing in this test calls
// ensure_lookup_indexes.
TEST(Schema, FreshFileGetsTheWholeLayout) {
  TempDb db;
  auto& conn = *db.conn();
  EXPECT_EQ(user_version(conn).value(), 3);
  EXPECT_EQ(strings(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            (std::vector<std::string>{"boxes", "wallet_box_vault", "wallets", "wallet_vault", "wallet_balances",
                                      "tokens", "transactions", "config", "mints", "accounts"}));
  // Autoindexes are the ones SQLite makes for UNIQUE constraints and text primary keys, so
  // excluding them leaves only the named CREATE INDEX statements.
  EXPECT_EQ(
      strings(conn,
              "SELECT tbl_name || '.' || name FROM sqlite_master WHERE type = 'index' "
              "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY rowid"),
      (std::vector<std::string>{"wallets.ux_wallets_box_public_key", "wallet_balances.ix_wallet_balances_wallet_id",
                                "transactions.ix_transactions_watched_timestamp",
                                "transactions.ix_transactions_watched_status_timestamp", "mints.ix_mints_symbol",
                                "accounts.ix_accounts_wallet_id", "accounts.ix_accounts_mint_address",
                                "accounts.ix_accounts_ata_address"}));
  // The box and public key pair must be unique per wallet.
  EXPECT_EQ(
      integer(conn, "SELECT \"unique\" FROM pragma_index_list('wallets') WHERE name = 'ux_wallets_box_public_key'"), 1);
  // A plain index, because several mints may share a symbol.
  EXPECT_EQ(integer(conn, "SELECT \"unique\" FROM pragma_index_list('mints') WHERE name = 'ix_mints_symbol'"), 0);
  EXPECT_EQ(integer(conn, "PRAGMA foreign_keys"), 1);

  // name type notnull default pk, in column order.
  const std::vector<std::pair<std::string, std::vector<std::string>>> columns = {
      {"boxes", {"id TEXT 0 - 1", "title TEXT 1 - 0", "description TEXT 0 - 0"}},
      {"wallet_box_vault", {"id TEXT 0 - 1", "box_id TEXT 1 - 0", "seed_phrase TEXT 1 - 0"}},
      {"wallets",
       {"id TEXT 0 - 1", "box_id TEXT 1 - 0", "public_key TEXT 1 - 0", "title TEXT 1 - 0", "description TEXT 0 - 0",
        "key_scheme TEXT 1 'solana_ed25519' 0"}},
      {"wallet_vault",
       {"id TEXT 0 - 1", "wallet_id TEXT 1 - 0", "derivation_path TEXT 1 - 0", "secret_key TEXT 1 - 0"}},
      {"wallet_balances",
       {"id TEXT 0 - 1", "wallet_id TEXT 1 - 0", "asset TEXT 1 - 0", "raw_balance INTEGER 1 - 0",
        "decimals INTEGER 1 - 0", "updated_at INTEGER 0 strftime('%s','now') 0", "raw_balance_text TEXT 0 - 0"}},
      {"tokens",
       {"id TEXT 0 - 1", "mint TEXT 1 - 0", "owner TEXT 1 - 0", "address TEXT 1 - 0", "token_symbol TEXT 1 - 0",
        "decimals INTEGER 1 - 0"}},
      {"transactions",
       {"tx_id TEXT 0 - 1",
        "watched_address TEXT 0 - 2",
        "mint TEXT 0 - 0",
        "symbol TEXT 0 - 0",
        "network TEXT 0 - 0",
        "direction TEXT 0 - 0",
        "status TEXT 0 - 0",
        "amount INTEGER 0 - 0",
        "network_fee INTEGER 0 - 0",
        "provider_fee INTEGER 0 - 0",
        "native_fee_symbol TEXT 0 - 0",
        "token_decimals INTEGER 0 - 0",
        "from_address TEXT 0 - 0",
        "to_address TEXT 0 - 0",
        "timestamp INTEGER 0 - 0",
        "created_at INTEGER 0 strftime('%s','now') 0",
        "slot INTEGER 0 - 0",
        "confirmations INTEGER 0 - 0",
        "block_height INTEGER 0 - 0",
        "internal INTEGER 0 0 0",
        "raw_data TEXT 0 - 0",
        "note TEXT 0 - 0",
        "cluster TEXT 0 - 0",
        "amount_text TEXT 0 - 0",
        "network_fee_text TEXT 0 - 0",
        "provider_fee_text TEXT 0 - 0"}},
      {"config", {"key TEXT 0 - 1", "value TEXT 1 - 0"}},
      {"mints", {"id TEXT 0 - 1", "symbol TEXT 1 - 0", "address TEXT 1 - 0", "decimals INTEGER 1 - 0"}},
      {"accounts",
       {"id TEXT 0 - 1", "wallet_id TEXT 1 - 0", "ata_address TEXT 1 - 0", "mint_address TEXT 1 - 0",
        "program TEXT 1 - 0", "raw_balance INTEGER 1 - 0", "decimals INTEGER 1 - 0", "is_frozen INTEGER 1 0 0",
        "origin TEXT 1 'external' 0", "created_at INTEGER 0 strftime('%s','now') 0",
        "updated_at INTEGER 0 strftime('%s','now') 0", "last_seen_slot INTEGER 0 - 0"}},
  };
  // Each column reads as name, type, notnull flag, default or '-', and pk position. tx_id at 1 and
  // watched_address at 2 form the composite key, and the columns added by steps 2 and 3 come last
  // in cid order.
  for (const auto& [table, expected] : columns) {
    EXPECT_EQ(strings(conn,
                      "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || coalesce(dflt_value, '-') "
                      "|| ' ' || pk FROM pragma_table_info('" +
                          table + "') ORDER BY cid"),
              expected)
        << table;
  }
  // Foreign keys: child table, parent, on delete.
  EXPECT_EQ(
      strings(conn,
              "SELECT m.name || ':' || f.\"from\" || '->' || f.\"table\" || '.' || f.\"to\" || ' ' || f.on_delete "
              "FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY m.rowid"),
      (std::vector<std::string>{"wallet_box_vault:box_id->boxes.id CASCADE", "wallets:box_id->boxes.id CASCADE",
                                "wallet_vault:wallet_id->wallets.id CASCADE",
                                "wallet_balances:wallet_id->wallets.id CASCADE",
                                "accounts:wallet_id->wallets.id CASCADE"}));
}

// Fills one row into each table, relying on the defaults, then checks those defaults, each
// constraint's refusal text and the cascade that follows from deleting box b1.
TEST(Schema, DefaultsCascadesAndUniqueness) {
  TempDb db;
  auto& c = *db.conn();
  // 'PK' appears in two wallets because the unique index covers (box_id, public_key), so different
  // boxes may repeat a key.
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO boxes (id, title) VALUES ('b1', 'Box'), ('b2', 'Other');"
      "INSERT INTO wallet_box_vault (id, box_id, seed_phrase) VALUES ('v1', 'b1', 'phrase');"
      "INSERT INTO wallets (id, box_id, public_key, title) VALUES ('w1', 'b1', 'PK', 'W'), ('w2', 'b2', 'PK', 'W');"
      "INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES ('wv1', 'w1', 'm', 's');"
      "INSERT INTO wallet_balances (id, wallet_id, asset, raw_balance, decimals) VALUES ('wb1', 'w1', 'SOL', 5, 9);"
      "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals)"
      "  VALUES ('a1', 'w1', 'ata', 'mint', 'classic', 0, 6);"
      "INSERT INTO transactions (tx_id, watched_address) VALUES ('t', 'w');"));
  EXPECT_EQ(strings(c, "SELECT key_scheme FROM wallets WHERE id = 'w1'"), std::vector<std::string>{"solana_ed25519"});
  EXPECT_EQ(strings(c,
                    "SELECT origin || ' ' || is_frozen || ' ' || typeof(created_at) || ' ' || typeof(updated_at) "
                    "FROM accounts"),
            std::vector<std::string>{"external 0 integer integer"});
  // The default is a Unix seconds count from strftime; the bound only shows that a current time
  // was written, not NULL or 0.
  EXPECT_GT(integer(c, "SELECT updated_at FROM wallet_balances"), 1'600'000'000);
  EXPECT_EQ(integer(c, "SELECT internal FROM transactions"), 0);

  struct Refused {
    std::string sql;
    std::string text;
  };
  // Each attempt clashes with a row inserted above: a repeated box title, a key repeated within
  // b1, a missing parent box, and a second seed vault for b1.
  const std::vector<Refused> refused = {
      {"INSERT INTO boxes (id, title) VALUES ('b3', 'Box')", "SQLite failure: `UNIQUE constraint failed: boxes.title`"},
      {"INSERT INTO wallets (id, box_id, public_key, title) VALUES ('w3', 'b1', 'PK', 'W2')",
       "SQLite failure: `UNIQUE constraint failed: wallets.box_id, wallets.public_key`"},
      {"INSERT INTO wallets (id, box_id, public_key, title) VALUES ('w3', 'nobox', 'PK2', 'W2')",
       "SQLite failure: `FOREIGN KEY constraint failed`"},
      {"INSERT INTO wallet_box_vault (id, box_id, seed_phrase) VALUES ('v2', 'b1', 'p')",
       "SQLite failure: `UNIQUE constraint failed: wallet_box_vault.box_id`"},
  };
  for (const auto& r : refused) {
    auto result = c.execute(r.sql);
    ASSERT_FALSE(result) << r.sql;
    EXPECT_EQ(result.error().text, r.text);
  }
  ASSERT_TRUE(c.execute("INSERT INTO mints (id, symbol, address, decimals) VALUES ('m1', 'USD', 'addr', 6)"));
  // symbol has only a plain index, so two mints may both be USD, while address is unique.
  EXPECT_TRUE(c.execute("INSERT INTO mints (id, symbol, address, decimals) VALUES ('m2', 'USD', 'addr2', 6)"));
  EXPECT_EQ(c.execute("INSERT INTO mints (id, symbol, address, decimals) VALUES ('m3', 'X', 'addr', 6)").error().text,
            "SQLite failure: `UNIQUE constraint failed: mints.address`");

  // The change count is 1, the box row alone, even though wallet w1 and everything under it go
  // too. w2 lives in b2 and the transaction row has no parent, so both stay.
  EXPECT_EQ(c.execute("DELETE FROM boxes WHERE id = 'b1'").value(), 1u);
  for (const char* table : {"wallet_box_vault", "wallet_vault", "wallet_balances", "accounts"})
    EXPECT_EQ(integer(c, std::string("SELECT count(*) FROM ") + table), 0) << table;
  EXPECT_EQ(strings(c, "SELECT id FROM wallets"), std::vector<std::string>{"w2"});
  EXPECT_EQ(integer(c, "SELECT count(*) FROM transactions"), 1);
}

// From version 1 both later steps run, and from 2 only step 3 runs. The wallet made before the
// upgrade picks up key_scheme's default, and the balance row keeps 7 with raw_balance_text NULL.
TEST(Schema, OlderFilesAreUpgradedKeepingTheirRows) {
  for (std::int64_t from : {1, 2}) {
    TempDir dir;
    const auto path = dir.path() / "old.db";
    make_at_version(
        path, from,
        "INSERT INTO boxes (id, title) VALUES ('b', 'B');"
        "INSERT INTO wallets (id, box_id, public_key, title) VALUES ('w', 'b', 'PK', 'T');"
        "INSERT INTO wallet_balances (id, wallet_id, asset, raw_balance, decimals) VALUES ('x', 'w', 'SOL', 7, 9);");
    auto conn = open_raw(path);
    ASSERT_TRUE(full_schema(*conn)) << from;
    EXPECT_EQ(user_version(*conn).value(), 3);
    EXPECT_EQ(strings(*conn, "SELECT key_scheme || ' ' || title FROM wallets"),
              std::vector<std::string>{"solana_ed25519 T"});
    EXPECT_EQ(integer(*conn, "SELECT raw_balance FROM wallet_balances WHERE raw_balance_text IS NULL"), 7);
    EXPECT_EQ(integer(*conn, "SELECT count(*) FROM pragma_table_info('transactions') WHERE name LIKE '%_text'"), 3);
  }
}

// Equal bytes after reopening show that opening a file already at version 3 writes nothing to it.
TEST(Schema, CurrentFileIsLeftAlone) {
  TempDb db;
  db.close();
  const std::string before = file_bytes(db.path());
  db.reopen();
  db.close();
  EXPECT_EQ(file_bytes(db.path()), before);
}

// -5 is stored as given; user_version reads it as 0, so all three steps run, starting with
// MIGRATIONS[0].
TEST(Schema, NegativeVersionCountsAsZero) {
  TempDir dir;
  const auto path = dir.path() / "neg.db";
  ASSERT_TRUE(open_raw(path)->execute_batch("PRAGMA user_version = -5;"));
  auto conn = open_raw(path);
  EXPECT_EQ(user_version(*conn).value(), 0);
  ASSERT_TRUE(full_schema(*conn));
  EXPECT_EQ(user_version(*conn).value(), 3);
}

// 7 is above kLatestVersion, so full_schema fails with engine code 1 before any BEGIN; the inner
// scope closes that connection before the file is compared.
TEST(Schema, NewerFileIsRefusedUntouched) {
  TempDb db;
  ASSERT_TRUE(db.conn()->execute_batch("PRAGMA user_version = 7;"));
  db.close();
  const std::string before = file_bytes(db.path());
  {
    auto conn = open_raw(db.path());
    auto r = full_schema(*conn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "SQLite failure: `database schema version 7 is newer than app supports (3)`");
    EXPECT_EQ(r.error().code, 1);
  }
  EXPECT_EQ(file_bytes(db.path()), before);
}

// A failing step keeps the steps before it and none of its own statements, so the next open
// retries from the last committed version.
TEST(Schema, FailingStepStaysAtTheLastCommittedVersion) {
  // from is the version the fixture leaves, extra is the clashing column it adds, and text is the
  // error expected.
  struct Case {
    std::int64_t from;
    std::string extra;
    std::string text;
  };
  // In the first case step 2 itself collides and the file stays at 1. In the second, step 2
  // commits, making the version 2, and then step 3 fails on network_fee_text.
  const std::vector<Case> cases = {
      {1, "ALTER TABLE wallets ADD COLUMN key_scheme TEXT;", "SQLite failure: `duplicate column name: key_scheme`"},
      // Migration 3 fails at its third statement; its first two must not stay.
      {1, "ALTER TABLE transactions ADD COLUMN network_fee_text TEXT;",
       "SQLite failure: `duplicate column name: network_fee_text`"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "f.db";
    make_at_version(path, c.from, c.extra);
    {
      auto conn = open_raw(path);
      auto r = full_schema(*conn);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.text);
    }
    auto conn = open_raw(path);
    // Derives the expected version from which case this is: 1 when the key_scheme step failed, 2
    // otherwise.
    const std::int64_t expected = c.text.find("key_scheme") != std::string::npos ? 1 : 2;
    EXPECT_EQ(user_version(*conn).value(), expected) << c.text;
    // raw_balance_text and amount_text come from the first two statements of step 3; finding
    // neither shows they were rolled back with the rest of that step.
    EXPECT_EQ(
        integer(*conn, "SELECT count(*) FROM pragma_table_info('wallet_balances') WHERE name = 'raw_balance_text'"), 0);
    EXPECT_EQ(integer(*conn, "SELECT count(*) FROM pragma_table_info('transactions') WHERE name = 'amount_text'"), 0);
    // The next open retries from there and fails the same way.
    EXPECT_EQ(full_schema(*conn).error().text, c.text);
  }
}

// The lookup indexes change no answer: the history page lists equal and missing times in the
// order it had without them, the first wallet row of a repeated key stays the first, and the
// layout version stays.
TEST(Schema, LookupIndexesChangeNoAnswer) {
  // Adds 400 history rows with tied and missing times, plus two wallets that share key K. Each
  // query then runs before and after the indexes, and the results must match.
  TempDb db;
  auto& conn = *db.conn();
  // One transaction for all 400 inserts rather than a commit per row.
  ASSERT_TRUE(conn.execute("BEGIN"));
  for (int i = 0; i < 400; ++i) {
    // Every 13th row has no time, and the rest take 1000 to 1004; for example, i = 1 gives 1000 +
    // 7 % 5 = 1002, so most times repeat. 37 shares no factor with 400, so (i * 37) % 400 gives
    // each row a distinct tx id.
    const std::optional<int> time = i % 13 == 0 ? std::nullopt : std::optional<int>(1000 + (i * 7) % 5);
    ASSERT_TRUE(conn.execute("INSERT INTO transactions (tx_id, watched_address, timestamp) VALUES (?1, ?2, ?3)",
                             {"tx" + std::to_string((i * 37) % 400), "w" + std::to_string(i % 3), time}));
  }
  ASSERT_TRUE(conn.execute("COMMIT"));
  ASSERT_TRUE(conn.execute("INSERT INTO boxes (id, title) VALUES ('b1', 'one'), ('b2', 'two')"));
  ASSERT_TRUE(
      conn.execute("INSERT INTO wallets (id, box_id, public_key, title) VALUES ('z', 'b1', 'K', 'a'), "
                   "('y', 'b2', 'K', 'b'), ('x', 'b1', 'L', 'c')"));
  // ORDER BY has no tie breaker, so the order of equal times depends on how SQLite scans. The
  // windows at offsets 0 and 150 overlap, and together with the full list they catch any change.
  const std::string page = "SELECT tx_id || '/' || watched_address FROM transactions ORDER BY timestamp DESC LIMIT ";
  // Without ORDER BY, LIMIT 1 returns whichever K row the scan meets first; z is expected both
  // before and after the indexes.
  const std::string wallet = "SELECT id FROM wallets WHERE public_key = 'K' LIMIT 1;";
  std::vector<std::vector<std::string>> before;
  for (const char* window : {"200 OFFSET 0", "200 OFFSET 150", "1000 OFFSET 0"})
    before.push_back(strings(conn, page + window));
  before.push_back(strings(conn, wallet));

  // Called twice to show that a repeat call succeeds.
  ASSERT_TRUE(ensure_lookup_indexes(conn));
  ASSERT_TRUE(ensure_lookup_indexes(conn));
  std::vector<std::vector<std::string>> after;
  for (const char* window : {"200 OFFSET 0", "200 OFFSET 150", "1000 OFFSET 0"})
    after.push_back(strings(conn, page + window));
  after.push_back(strings(conn, wallet));
  EXPECT_EQ(after, before);
  EXPECT_EQ(after.back(), std::vector<std::string>{"z"});
  EXPECT_EQ(user_version(conn).value(), 3);

  // And the statements use them.
  const auto plan = [&](const std::string& sql) {
    std::string text;
    auto rows = conn.query("EXPLAIN QUERY PLAN " + sql);
    while (auto row = rows.value().next().value()) text += row->get_text(3).value() + ";";
    return text;
  };
  EXPECT_NE(plan(page + "200 OFFSET 0").find("ix_transactions_timestamp"), std::string::npos);
  EXPECT_NE(plan(wallet).find("ix_wallets_public_key"), std::string::npos);
}

}  // namespace
}  // namespace halvek::schema
