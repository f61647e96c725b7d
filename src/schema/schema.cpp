#include "schema/schema.hpp"

#include <string>

#include "platform/json/json.hpp"  // HALVEK_TRY
#include "platform/util/try.hpp"

namespace halvek::schema {

namespace {

// Step 0 to 1, the base tables. Deleting a box cascades to its seed vault and its wallets, and
// deleting a wallet cascades to its key vault, balances and token accounts; tokens, transactions,
// config and mints hang off nothing. Every CREATE uses IF NOT EXISTS.
constexpr std::string_view kMigration1 = R"sql(CREATE TABLE IF NOT EXISTS boxes (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  description TEXT,
  CONSTRAINT uq_boxes_title UNIQUE (title)
);
CREATE TABLE IF NOT EXISTS wallet_box_vault (
  id TEXT PRIMARY KEY,
  box_id TEXT NOT NULL,
  seed_phrase TEXT NOT NULL,
  CONSTRAINT uq_wallet_box_vault_box_id UNIQUE (box_id),
  CONSTRAINT fk_wallet_box_vault_box_id FOREIGN KEY (box_id) REFERENCES boxes(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS wallets (
  id TEXT PRIMARY KEY,
  box_id TEXT NOT NULL,
  public_key TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT,
  CONSTRAINT uq_wallets_box_title UNIQUE (box_id, title),
  CONSTRAINT fk_wallets_box_id FOREIGN KEY (box_id) REFERENCES boxes(id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_wallets_box_public_key ON wallets (box_id, public_key);
CREATE TABLE IF NOT EXISTS wallet_vault (
  id TEXT PRIMARY KEY,
  wallet_id TEXT NOT NULL,
  derivation_path TEXT NOT NULL,
  secret_key TEXT NOT NULL,
  CONSTRAINT uq_wallet_vault_wallet_id UNIQUE (wallet_id),
  CONSTRAINT fk_wallet_vault_wallet_id FOREIGN KEY (wallet_id) REFERENCES wallets(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS wallet_balances (
  id TEXT PRIMARY KEY,
  wallet_id TEXT NOT NULL,
  asset TEXT NOT NULL,
  raw_balance INTEGER NOT NULL,
  decimals INTEGER NOT NULL,
  updated_at INTEGER DEFAULT (strftime('%s','now')),
  CONSTRAINT uq_wallet_balances_wallet_asset UNIQUE (wallet_id, asset),
  CONSTRAINT fk_wallet_balances_wallet_id FOREIGN KEY (wallet_id) REFERENCES wallets(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS ix_wallet_balances_wallet_id ON wallet_balances (wallet_id);
CREATE TABLE IF NOT EXISTS tokens (
  id TEXT PRIMARY KEY,
  mint TEXT NOT NULL,
  owner TEXT NOT NULL,
  address TEXT NOT NULL,
  token_symbol TEXT NOT NULL,
  decimals INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS transactions (
  tx_id TEXT,
  watched_address TEXT,
  mint TEXT,
  symbol TEXT,
  network TEXT,
  direction TEXT,
  status TEXT,
  amount INTEGER,
  network_fee INTEGER,
  provider_fee INTEGER,
  native_fee_symbol TEXT,
  token_decimals INTEGER,
  from_address TEXT,
  to_address TEXT,
  timestamp INTEGER,
  created_at INTEGER DEFAULT (strftime('%s','now')),
  slot INTEGER,
  confirmations INTEGER,
  block_height INTEGER,
  internal INTEGER DEFAULT 0,
  raw_data TEXT,
  note TEXT,
  cluster TEXT,
  PRIMARY KEY (tx_id, watched_address)
);
CREATE INDEX IF NOT EXISTS ix_transactions_watched_timestamp ON transactions (watched_address, timestamp DESC);
CREATE INDEX IF NOT EXISTS ix_transactions_watched_status_timestamp ON transactions (watched_address, status, timestamp DESC);
CREATE TABLE IF NOT EXISTS config (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS mints (
  id TEXT PRIMARY KEY,
  symbol TEXT NOT NULL,
  address TEXT NOT NULL,
  decimals INTEGER NOT NULL,
  CONSTRAINT uq_mints_address UNIQUE (address)
);
CREATE INDEX IF NOT EXISTS ix_mints_symbol ON mints (symbol);
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  wallet_id TEXT NOT NULL,
  ata_address TEXT NOT NULL,
  mint_address TEXT NOT NULL,
  program TEXT NOT NULL,
  raw_balance INTEGER NOT NULL,
  decimals INTEGER NOT NULL,
  is_frozen INTEGER NOT NULL DEFAULT 0,
  origin TEXT NOT NULL DEFAULT 'external',
  created_at INTEGER DEFAULT (strftime('%s','now')),
  updated_at INTEGER DEFAULT (strftime('%s','now')),
  last_seen_slot INTEGER,
  CONSTRAINT uq_accounts_wallet_ata UNIQUE (wallet_id, ata_address),
  CONSTRAINT fk_accounts_wallet_id FOREIGN KEY (wallet_id) REFERENCES wallets(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS ix_accounts_wallet_id ON accounts (wallet_id);
CREATE INDEX IF NOT EXISTS ix_accounts_mint_address ON accounts (mint_address);
CREATE INDEX IF NOT EXISTS ix_accounts_ata_address ON accounts (ata_address);)sql";

// Step 1 to 2. SQLite needs a non-null default to add a NOT NULL column, and rows already present
// read 'solana_ed25519'.
constexpr std::string_view kMigration2 =
    R"sql(ALTER TABLE wallets ADD COLUMN key_scheme TEXT NOT NULL DEFAULT 'solana_ed25519';)sql";

// Step 2 to 3: nullable text columns that are NULL in every existing row; all four statements
// share the step's one transaction.
constexpr std::string_view kMigration3 = R"sql(ALTER TABLE wallet_balances ADD COLUMN raw_balance_text TEXT;
ALTER TABLE transactions ADD COLUMN amount_text TEXT;
ALTER TABLE transactions ADD COLUMN network_fee_text TEXT;
ALTER TABLE transactions ADD COLUMN provider_fee_text TEXT;)sql";

}  // namespace

// Indexed by the version a file is at: entry 0 builds version 1 and entry 2 takes a file from 2 to
// 3.
const std::array<std::string_view, kLatestVersion> MIGRATIONS = {kMigration1, kMigration2, kMigration3};

std::expected<std::int64_t, sqlite::Error> user_version(sqlite::Connection& conn) {
  HALVEK_TRY(rows, conn.query("PRAGMA user_version"));
  HALVEK_TRY(row, rows.next());
  // A missing row reads as version 0, the same as a new file.
  if (!row) return 0;
  HALVEK_TRY(version, row->get_int64(0));
  return version < 0 ? 0 : version;
}

std::expected<void, sqlite::Error> ensure_latest_schema(sqlite::Connection& conn) {
  HALVEK_TRY(version, user_version(conn));
  // Checked before any transaction opens, so a newer file is turned away without a single write.
  if (version > kLatestVersion)
    return std::unexpected(sqlite::Error::engine(1, "database schema version " + std::to_string(version) +
                                                        " is newer than app supports (" +
                                                        std::to_string(kLatestVersion) + ")"));
  // Example: a file at 1 gets MIGRATIONS[1] followed by user_version = 2, then MIGRATIONS[2]
  // followed by user_version = 3; a file at 3 skips the loop and nothing is written.
  while (version < kLatestVersion) {
    std::string batch = "BEGIN IMMEDIATE;\n";
    batch += MIGRATIONS[static_cast<std::size_t>(version)];
    // The version bump commits in the same transaction as the step, so the file never records a
    // step it lacks or lacks a step it records.
    batch += "\nPRAGMA user_version = " + std::to_string(version + 1) + ";\nCOMMIT;";
    // Stops at the first failing step: version is not advanced and later steps are not tried.
    if (auto r = conn.execute_batch(batch); !r) return r;
    ++version;
  }
  return {};
}

std::expected<void, sqlite::Error> ensure_lookup_indexes(sqlite::Connection& conn) {
  // Plain statements with no version bump, so a file at kLatestVersion gains these indexes without
  // becoming a new version.
  return conn.execute_batch(
      "CREATE INDEX IF NOT EXISTS ix_wallets_public_key ON wallets (public_key);\n"
      "CREATE INDEX IF NOT EXISTS ix_transactions_timestamp ON transactions (timestamp DESC);");
}

std::expected<void, sqlite::Error> full_schema(sqlite::Connection& conn) {
  HALVEK_TRY_VOID(conn.execute("PRAGMA foreign_keys = ON"));
  return ensure_latest_schema(conn);
}

}  // namespace halvek::schema
