// Statements of the mint register, its supplies and its export and import file.
#include <algorithm>
#include <unordered_set>

#include "domains/mint/manager.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"
#include "session/session.hpp"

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

std::optional<double> supply_of(const solana::RpcClient& client, const std::string& address) {
  auto key = solana::Pubkey::parse(address);
  if (!key) return std::nullopt;  // no request for an address that is no key
  auto supply = client.get_token_supply(*key);
  if (!supply) return std::nullopt;
  auto value = parse_float(supply->amount);
  if (!value) return std::nullopt;
  return *value;
}

// True when the statement yields a row.
std::expected<bool, WalletError> exists(sqlite::Connection& conn, std::string_view sql, const std::string& value) {
  auto rows = conn.query(sql, {value});
  if (!rows) return std::unexpected(WalletError(rows.error()));
  auto row = rows->next();
  if (!row) return std::unexpected(WalletError(row.error()));
  return row->has_value();
}

}  // namespace

std::expected<std::vector<MintAddress>, WalletError> MintManager::load() {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(WalletError(conn.error()));
  auto rows = (*conn)->query(kLoad);
  if (!rows) return std::unexpected(WalletError(rows.error()));
  const auto client = session::rpc_client();
  std::vector<MintAddress> out;
  for (;;) {
    auto row = rows->next();
    if (!row) return std::unexpected(WalletError(row.error()));
    if (!*row) break;
    auto id = (*row)->get_text(0);
    if (!id) return std::unexpected(WalletError(id.error()));
    auto symbol = (*row)->get_text(1);
    if (!symbol) return std::unexpected(WalletError(symbol.error()));
    auto address = (*row)->get_text(2);
    if (!address) return std::unexpected(WalletError(address.error()));
    auto decimals = (*row)->get_int64(3);
    if (!decimals) return std::unexpected(WalletError(decimals.error()));
    MintAddress m{std::move(*id), std::move(*symbol), std::move(*address), static_cast<std::uint8_t>(*decimals), {}};
    m.supply = supply_of(client, m.address);
    out.push_back(std::move(m));
  }
  return out;
}

std::expected<std::string, WalletError> MintManager::create(const std::string& symbol, const std::string& address,
                                                            std::uint8_t decimals) {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(WalletError(conn.error()));
  std::string id = util::new_uuid_v4();
  auto r = (*conn)->execute(kCreate, {id, symbol, address, static_cast<int>(decimals)});
  if (!r) return std::unexpected(WalletError(r.error()));
  return id;
}

std::expected<void, WalletError> MintManager::update(const std::string& id, const std::string& symbol,
                                                     const std::string& address, std::uint8_t decimals) {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(WalletError(conn.error()));
  auto changed = (*conn)->execute(kUpdate, {id, symbol, address, static_cast<int>(decimals)});
  if (!changed) return std::unexpected(WalletError(changed.error()));
  if (*changed == 0) return std::unexpected(WalletError::wallet_not_found("mint not found"));
  return {};
}

std::expected<void, WalletError> MintManager::remove(const std::string& id) {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(WalletError(conn.error()));
  auto changed = (*conn)->execute(kDelete, {id});
  if (!changed) return std::unexpected(WalletError(changed.error()));
  if (*changed == 0) return std::unexpected(WalletError::wallet_not_found("mint not found"));
  return {};
}

std::expected<std::string, WalletError> MintManager::export_mints_json() {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(WalletError(conn.error()));
  auto cluster = get_cluster(**conn);
  if (!cluster) return std::unexpected(cluster.error());
  auto rows = (*conn)->query(kExport);
  if (!rows) return std::unexpected(WalletError(rows.error()));
  MintsExportJson doc;
  doc.cluster = std::move(*cluster);
  for (;;) {
    auto row = rows->next();
    if (!row) return std::unexpected(WalletError(row.error()));
    if (!*row) break;
    auto symbol = (*row)->get_text(0);
    if (!symbol) return std::unexpected(WalletError(symbol.error()));
    auto address = (*row)->get_text(1);
    if (!address) return std::unexpected(WalletError(address.error()));
    auto decimals = (*row)->get_int64(2);
    if (!decimals) return std::unexpected(WalletError(decimals.error()));
    doc.mints.push_back({std::move(*symbol), std::move(*address), static_cast<std::uint8_t>(*decimals)});
  }
  doc.exported_at = std::max<std::int64_t>(0, util::unix_now());
  try {
    // Strict writer: a text that is not UTF-8 fails the export instead of being altered.
    return Json(doc).dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(WalletError::internal(std::string("export json failed: ") + e.what()));
  }
}

std::expected<MintsImportResult, WalletError> MintManager::import_mints_json(const MintsImportJson& payload) {
  auto conn = session::get_db_conn();
  if (!conn) return std::unexpected(WalletError(conn.error()));
  auto cluster = get_cluster(**conn);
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
    if (auto valid = validate_mint_row(row); !valid) {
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
    auto symbol_taken = exists(**conn, kSymbolTaken, row.symbol);
    if (!symbol_taken) return std::unexpected(symbol_taken.error());
    if (*symbol_taken) {
      skip("mint symbol already exists: " + row.symbol);
      continue;
    }
    auto address_taken = exists(**conn, kAddressTaken, row.address);
    if (!address_taken) return std::unexpected(address_taken.error());
    if (*address_taken) {
      skip("mint address already exists: " + row.address);
      continue;
    }
    auto inserted =
        (*conn)->execute(kImportInsert, {util::new_uuid_v4(), row.symbol, row.address, static_cast<int>(row.decimals)});
    if (!inserted) {
      skip("failed to insert mint " + row.symbol + " (" + row.address + "): " + inserted.error().text);
      continue;
    }
    ++result.inserted;
  }
  return result;
}

}  // namespace halvek::mint
