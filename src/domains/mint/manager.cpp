#include "domains/mint/manager.hpp"

#include <charconv>

#include "domains/mint/db.hpp"
#include "platform/util/text.hpp"

namespace halvek::mint {

std::expected<double, std::string> parse_float(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::unexpected(std::string("invalid float literal"));
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size() || ec != std::errc{})
    return std::unexpected(std::string("invalid float literal"));
  return value;
}

std::expected<void, WalletError> MintManager::validate_mint_row(const MintExportRow& row) {
  if (util::trim(row.symbol).empty()) return std::unexpected(WalletError::internal("mint.symbol must not be empty"));
  if (auto e = util::too_long("Symbol", row.symbol, util::kMaxSymbolChars))
    return std::unexpected(WalletError::too_long(*e));
  if (util::trim(row.address).empty())
    return std::unexpected(WalletError::internal("mint.address must not be empty (symbol=" + row.symbol + ")"));
  if (row.decimals > 18)
    return std::unexpected(WalletError::internal("mint.decimals out of range (0..18) for symbol=" + row.symbol +
                                                 " (got=" + std::to_string(row.decimals) + ")"));
  return {};
}

std::expected<MintsImportResult, WalletError> MintManager::import_mints_json(sqlite::Connection& conn,
                                                                             const MintsImportJson& payload) {
  auto cluster = MintDb::get_cluster(conn);
  if (!cluster) return std::unexpected(cluster.error());
  if (payload.version != 1)
    return std::unexpected(
        WalletError::internal("unsupported mints import version: " + std::to_string(payload.version)));
  if (payload.cluster != *cluster)
    return std::unexpected(WalletError::internal("cluster mismatch: import=" + payload.cluster + " db=" + *cluster));
  if (payload.mints.empty()) return std::unexpected(WalletError::internal("mints list is empty"));

  std::vector<MintImportRow> rows;
  rows.reserve(payload.mints.size());
  for (const auto& row : payload.mints) {
    auto valid = validate_mint_row(row);
    rows.push_back({row, valid ? std::nullopt : std::optional<std::string>(valid.error().text())});
  }
  return MintDb::import_rows(conn, rows);
}

}  // namespace halvek::mint
