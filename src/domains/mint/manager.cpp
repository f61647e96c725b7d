#include "domains/mint/manager.hpp"

#include <charconv>

#include "platform/sqlite/sqlite.hpp"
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

std::expected<std::string, WalletError> MintManager::get_cluster(sqlite::Connection& conn) {
  auto rows = conn.query("SELECT value FROM config WHERE key = 'cluster' LIMIT 1;");
  if (!rows) return std::unexpected(WalletError(rows.error()));
  auto row = rows->next();
  if (!row) return std::unexpected(WalletError(row.error()));
  if (!*row) return std::unexpected(WalletError::internal("config.cluster missing"));
  auto value = (*row)->get_text(0);
  if (!value) return std::unexpected(WalletError(value.error()));
  std::string cluster(util::trim(*value));
  if (cluster.empty()) return std::unexpected(WalletError::internal("config.cluster is empty"));
  return cluster;
}

std::expected<void, WalletError> MintManager::validate_mint_row(const MintExportRow& row) {
  if (util::trim(row.symbol).empty()) return std::unexpected(WalletError::internal("mint.symbol must not be empty"));
  if (util::trim(row.address).empty())
    return std::unexpected(WalletError::internal("mint.address must not be empty (symbol=" + row.symbol + ")"));
  if (row.decimals > 18)
    return std::unexpected(WalletError::internal("mint.decimals out of range (0..18) for symbol=" + row.symbol +
                                                 " (got=" + std::to_string(row.decimals) + ")"));
  return {};
}

}  // namespace halvek::mint
