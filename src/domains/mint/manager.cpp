/*
 * Checks mint register rows and takes back an exported register. validate_mint_row runs the field
 * checks in a fixed order and returns the first failure: blank symbol, length, hidden characters,
 * blank address, address form, then decimals. import_mints_json refuses the whole payload on
 * cluster, version or emptiness. Otherwise it runs validate_mint_row and the in-payload duplicate
 * checks on every row, then hands all rows, each with its refusal text or none, to
 * MintDb::import_rows. mark_lookalikes works on an already loaded list and only ever sets flags;
 * all members are static and share no state.
 */
#include "domains/mint/manager.hpp"

#include <unordered_map>
#include <unordered_set>

#include "domains/mint/db.hpp"
#include "platform/solana/pubkey.hpp"
#include "platform/util/text.hpp"
#include "platform/util/unicode.hpp"

namespace halvek::mint {

std::expected<void, WalletError> MintManager::check_symbol(const std::string& symbol) {
  // Only the presence of a hidden character is tested here; the message then carries the whole
  // symbol, passed through show_hidden.
  if (util::first_hidden_char(symbol))
    return std::unexpected(WalletError::internal(
        "mint.symbol must not contain invisible or direction-control characters: " + util::show_hidden(symbol)));
  return {};
}

std::expected<void, WalletError> MintManager::check_address(const std::string& symbol, const std::string& address) {
  // Exactly the key's base58 text: no blanks around it, no other spelling of the same bytes.
  auto key = solana::Pubkey::parse(address);
  // On refusal, both values pass through show_hidden, so hidden characters in them appear in the
  // message instead of vanishing.
  if (!key || key->to_base58() != address)
    return std::unexpected(
        WalletError::internal("mint.address is not a Solana address (symbol=" + util::show_hidden(symbol) +
                              ", address=" + util::show_hidden(address) + ")"));
  return {};
}

void MintManager::mark_lookalikes(std::vector<MintAddress>& mints) {
  std::unordered_map<std::string, std::vector<std::size_t>> by_skeleton;
  for (std::size_t i = 0; i < mints.size(); ++i) {
    const std::string skeleton = util::confusable_skeleton(mints[i].symbol);
    // A symbol whose skeleton comes back empty is keyed by its own text. Two such symbols then
    // group together only when they are equal, instead of all falling under the empty key.
    by_skeleton[skeleton.empty() ? mints[i].symbol : skeleton].push_back(i);
  }
  // Only groups of two or more set the flag, and nothing here clears it, so a lone row keeps
  // whatever lookalike value it had. Example: three rows whose symbols share one skeleton all get
  // lookalike = true.
  for (const auto& [skeleton, rows] : by_skeleton)
    if (rows.size() > 1)
      for (std::size_t i : rows) mints[i].lookalike = true;
}

std::expected<void, WalletError> MintManager::validate_mint_row(const MintExportRow& row) {
  // A whitespace-only symbol counts as empty, yet the symbol itself is not trimmed, so the later
  // checks and the duplicate detection see it with its blanks.
  if (util::trim(row.symbol).empty()) return std::unexpected(WalletError::internal("mint.symbol must not be empty"));
  if (auto e = util::too_long("Symbol", row.symbol, util::kMaxSymbolChars))
    return std::unexpected(WalletError::too_long(*e));
  if (auto hidden = check_symbol(row.symbol); !hidden) return hidden;
  if (util::trim(row.address).empty())
    return std::unexpected(WalletError::internal("mint.address must not be empty (symbol=" + row.symbol + ")"));
  if (auto key = check_address(row.symbol, row.address); !key) return key;
  // Only the upper bound is tested here: 18 passes, 19 is refused.
  if (row.decimals > 18)
    return std::unexpected(WalletError::internal("mint.decimals out of range (0..18) for symbol=" + row.symbol +
                                                 " (got=" + std::to_string(row.decimals) + ")"));
  return {};
}

std::expected<MintsImportResult, WalletError> MintManager::import_mints_json(sqlite::Connection& conn,
                                                                             const MintsImportJson& payload) {
  // The register's cluster is read before anything in the payload, so a register without one fails
  // even a payload that is wrong in other ways.
  auto cluster = MintDb::get_cluster(conn);
  if (!cluster) return std::unexpected(cluster.error());
  if (payload.version != 1)
    return std::unexpected(
        WalletError::internal("unsupported mints import version: " + std::to_string(payload.version)));
  if (payload.cluster != *cluster)
    return std::unexpected(WalletError::internal("cluster mismatch: import=" + payload.cluster + " db=" + *cluster));
  if (payload.mints.empty()) return std::unexpected(WalletError::internal("mints list is empty"));

  // A row is refused for its own fields first, then for a symbol or address an earlier row that
  // was not refused for its fields gave; the register's own rows are the db's to check.
  std::vector<MintImportRow> rows;
  rows.reserve(payload.mints.size());
  std::unordered_set<std::string> symbols_seen;
  std::unordered_set<std::string> addresses_seen;
  // Duplicates are matched on exact text, and only among rows that passed validate_mint_row.
  // Because the checks form an else-if chain, a row refused for a repeated symbol never records
  // its address. With rows (X, P), (X, Q), (Y, Q), the second is refused for its symbol and the
  // third is accepted, since Q was never recorded.
  for (const auto& row : payload.mints) {
    std::optional<std::string> refused;
    if (auto valid = validate_mint_row(row); !valid)
      refused = valid.error().text();
    else if (!symbols_seen.insert(row.symbol).second)
      refused = "duplicate symbol inside import payload: " + row.symbol;
    else if (!addresses_seen.insert(row.address).second)
      refused = "duplicate address inside import payload: " + row.address;
    // Every payload row is passed on in its original order, refused or not; refused holds the
    // reason and stays empty for a row that passed.
    rows.push_back({row, std::move(refused)});
  }
  return MintDb::import_rows(conn, rows);
}

}  // namespace halvek::mint
