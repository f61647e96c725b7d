#pragma once
// The statements of the mint register (table `mints`), its export document and its import, run
// on the connection handed in. No lock of its own; safe on any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "domains/mint/types.hpp"
#include "error/error.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"

namespace halvek::mint {

// One row of an import, and the reason it was refused before any statement, if it was.
struct MintImportRow {
  MintExportRow row;
  std::optional<std::string> refused;
};

struct MintDb {
  // The register in LOWER(symbol) order, every supply none.
  static std::expected<std::vector<MintAddress>, WalletError> load(sqlite::Connection& conn);
  // The config "cluster" value, trimmed.
  static std::expected<std::string, WalletError> get_cluster(sqlite::Connection& conn);

  // The new row's id.
  static std::expected<std::string, WalletError> create(sqlite::Connection& conn, const std::string& symbol,
                                                        const std::string& address, std::uint8_t decimals,
                                                        util::IdSource new_id = util::new_uuid_v4);
  static std::expected<void, WalletError> update(sqlite::Connection& conn, const std::string& id,
                                                 const std::string& symbol, const std::string& address,
                                                 std::uint8_t decimals);
  static std::expected<void, WalletError> remove(sqlite::Connection& conn, const std::string& id);
  // The export document as text; "exported_at" is `now`, 0 for a time before the epoch.
  static std::expected<std::string, WalletError> export_mints_json(sqlite::Connection& conn,
                                                                   util::UnixClock now = util::unix_now);
  // Each row in order is inserted or skipped with its reason: the one it was refused with (by the
  // manager: its fields, or a symbol or address given before in the payload), or a symbol or
  // address the register already holds. Only a failed lookup fails the whole import.
  static std::expected<MintsImportResult, WalletError> import_rows(sqlite::Connection& conn,
                                                                   const std::vector<MintImportRow>& rows,
                                                                   util::IdSource new_id = util::new_uuid_v4);
};

}  // namespace halvek::mint
