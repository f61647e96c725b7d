#include "domains/mint/db.hpp"

#include <algorithm>
#include <unordered_set>

#include "domains/mint/manager.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::mint {
namespace {

constexpr std::string_view kLoad = "SELECT id, symbol, address, decimals FROM mints ORDER BY LOWER(symbol)";
constexpr std::string_view kCreate = "INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kUpdate = "UPDATE mints SET symbol = ?2, address = ?3, decimals = ?4 WHERE id = ?1";
constexpr std::string_view kDelete = "DELETE FROM mints WHERE id = ?1";
constexpr std::string_view kExport = "SELECT symbol, address, decimals FROM mints ORDER BY symbol;";
constexpr std::string_view kSymbolTaken = "SELECT 1 FROM mints WHERE symbol = ?1 LIMIT 1;";
constexpr std::string_view kAddressTaken = "SELECT 1 FROM mints WHERE address = ?1 LIMIT 1;";
constexpr std::string_view kImportInsert = "INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, ?4);";

constexpr std::string_view kCluster = "SELECT value FROM config WHERE key = 'cluster' LIMIT 1;";

template <class T>
std::expected<T, WalletError> lib(std::expected<T, sqlite::Error>&& r) {
  return sqlite::lift<WalletError>(std::move(r));
}

// True when the statement yields a row.
std::expected<bool, WalletError> exists(sqlite::Connection& conn, std::string_view sql, const std::string& value) {
  HALVEK_TRY(rows, lib(conn.query(sql, {value})));
  HALVEK_TRY(row, lib(rows.next()));
  return row.has_value();
}

}  // namespace

std::expected<std::vector<MintAddress>, WalletError> MintDb::load(sqlite::Connection& conn) {
  return sqlite::collect(conn.query(kLoad), [](const sqlite::Row& row) -> std::expected<MintAddress, WalletError> {
    HALVEK_TRY(id, lib(row.get_text(0)));
    HALVEK_TRY(symbol, lib(row.get_text(1)));
    HALVEK_TRY(address, lib(row.get_text(2)));
    HALVEK_TRY(decimals, lib(row.get_int64(3)));
    return MintAddress{std::move(id), std::move(symbol), std::move(address), static_cast<std::uint8_t>(decimals), {}};
  });
}

std::expected<std::string, WalletError> MintDb::get_cluster(sqlite::Connection& conn) {
  HALVEK_TRY(rows, lib(conn.query(kCluster)));
  HALVEK_TRY(row, lib(rows.next()));
  if (!row) return std::unexpected(WalletError::internal("config.cluster missing"));
  HALVEK_TRY(value, lib(row->get_text(0)));
  std::string cluster(util::trim(value));
  if (cluster.empty()) return std::unexpected(WalletError::internal("config.cluster is empty"));
  return cluster;
}

std::expected<std::string, WalletError> MintDb::create(sqlite::Connection& conn, const std::string& symbol,
                                                       const std::string& address, std::uint8_t decimals) {
  std::string id = util::new_uuid_v4();
  HALVEK_TRY(done, lib(conn.execute(kCreate, {id, symbol, address, static_cast<int>(decimals)})));
  (void)done;
  return id;
}

std::expected<void, WalletError> MintDb::update(sqlite::Connection& conn, const std::string& id,
                                                const std::string& symbol, const std::string& address,
                                                std::uint8_t decimals) {
  HALVEK_TRY(changed, lib(conn.execute(kUpdate, {id, symbol, address, static_cast<int>(decimals)})));
  if (changed == 0) return std::unexpected(WalletError::wallet_not_found("mint not found"));
  return {};
}

std::expected<void, WalletError> MintDb::remove(sqlite::Connection& conn, const std::string& id) {
  HALVEK_TRY(changed, lib(conn.execute(kDelete, {id})));
  if (changed == 0) return std::unexpected(WalletError::wallet_not_found("mint not found"));
  return {};
}

std::expected<std::string, WalletError> MintDb::export_mints_json(sqlite::Connection& conn) {
  HALVEK_TRY(cluster, get_cluster(conn));
  HALVEK_TRY(
      mints,
      sqlite::collect(conn.query(kExport), [](const sqlite::Row& row) -> std::expected<MintExportRow, WalletError> {
        HALVEK_TRY(symbol, lib(row.get_text(0)));
        HALVEK_TRY(address, lib(row.get_text(1)));
        HALVEK_TRY(decimals, lib(row.get_int64(2)));
        return MintExportRow{std::move(symbol), std::move(address), static_cast<std::uint8_t>(decimals)};
      }));
  MintsExportJson doc;
  doc.cluster = std::move(cluster);
  doc.mints = std::move(mints);
  doc.exported_at = std::max<std::int64_t>(0, util::unix_now());
  try {
    // Strict writer: a text that is not UTF-8 fails the export instead of being altered.
    return Json(doc).dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(WalletError::internal(std::string("export json failed: ") + e.what()));
  }
}

std::expected<MintsImportResult, WalletError> MintDb::import_mints_json(sqlite::Connection& conn,
                                                                        const MintsImportJson& payload) {
  auto cluster = get_cluster(conn);
  if (!cluster) return std::unexpected(cluster.error());
  if (payload.version != 1)
    return std::unexpected(
        WalletError::internal("unsupported mints import version: " + std::to_string(payload.version)));
  if (payload.cluster != *cluster)
    return std::unexpected(WalletError::internal("cluster mismatch: import=" + payload.cluster + " db=" + *cluster));
  if (payload.mints.empty()) return std::unexpected(WalletError::internal("mints list is empty"));

  MintsImportResult result;
  std::unordered_set<std::string> symbols_seen;
  std::unordered_set<std::string> addresses_seen;
  auto skip = [&](std::string text) {
    result.errors.push_back(std::move(text));
    ++result.skipped;
  };
  for (const auto& row : payload.mints) {
    if (auto valid = MintManager::validate_mint_row(row); !valid) {
      skip(valid.error().text());
      continue;
    }
    if (!symbols_seen.insert(row.symbol).second) {
      skip("duplicate symbol inside import payload: " + row.symbol);
      continue;
    }
    if (!addresses_seen.insert(row.address).second) {
      skip("duplicate address inside import payload: " + row.address);
      continue;
    }
    auto symbol_taken = exists(conn, kSymbolTaken, row.symbol);
    if (!symbol_taken) return std::unexpected(symbol_taken.error());
    if (*symbol_taken) {
      skip("mint symbol already exists: " + row.symbol);
      continue;
    }
    auto address_taken = exists(conn, kAddressTaken, row.address);
    if (!address_taken) return std::unexpected(address_taken.error());
    if (*address_taken) {
      skip("mint address already exists: " + row.address);
      continue;
    }
    auto inserted =
        conn.execute(kImportInsert, {util::new_uuid_v4(), row.symbol, row.address, static_cast<int>(row.decimals)});
    if (!inserted) {
      skip("failed to insert mint " + row.symbol + " (" + row.address + "): " + inserted.error().text);
      continue;
    }
    ++result.inserted;
  }
  return result;
}

}  // namespace halvek::mint
