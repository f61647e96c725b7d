#pragma once
// The layout of the one database file and the steps that bring any opened file up to it.
// The layout version is SQLite's user version; MIGRATIONS[v] takes a file from v to v + 1.
#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "platform/sqlite/sqlite.hpp"

namespace halvek::schema {

inline constexpr std::int64_t kLatestVersion = 3;

extern const std::array<std::string_view, kLatestVersion> MIGRATIONS;

// Switches foreign keys on for this connection, then `ensure_latest_schema`. Run on every open,
// before the connection is shared.
std::expected<void, sqlite::Error> full_schema(sqlite::Connection& conn);

// Applies the missing migrations, each in its own BEGIN IMMEDIATE batch that also sets the new
// version. A file newer than kLatestVersion is refused untouched. A failed step leaves its
// transaction open; closing the connection rolls it back, earlier steps stay committed.
std::expected<void, sqlite::Error> ensure_latest_schema(sqlite::Connection& conn);

// Indexes that only speed up statements, outside the versioned layout: wallets by public key
// (the token-account upsert's lookup) and the history by time (descending, so that rows of
// equal time list in the order they had without it). Idempotent; run when a database is unsealed.
std::expected<void, sqlite::Error> ensure_lookup_indexes(sqlite::Connection& conn);

// The file's user version; no row or a negative value reads as 0.
std::expected<std::int64_t, sqlite::Error> user_version(sqlite::Connection& conn);

}  // namespace halvek::schema
