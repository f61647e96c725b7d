/*
 * Keeps the mint register in the mints table of an SQLite connection: loading it for display,
 * single-row create, update and delete, export to a JSON document stamped with the configured
 * cluster and a clock, and bulk insert of import rows that have already been read. Import runs in
 * batches of kImportBatch rows, each inside one transaction. A batch whose engine work fails is
 * rolled back, its counts and errors are restored from a snapshot, and it is replayed row by row
 * in autocommit. Both passes share one ImportState, so ids come from one source and the result
 * accumulates across batches.
 */
#include "domains/mint/db.hpp"

#include <algorithm>

#include "domains/config/db.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::mint {
namespace {

// Load sorts by LOWER(symbol), so "b" falls between "A" and "C"; export sorts by the plain symbol,
// which puts "b" after "C".
constexpr std::string_view kLoad = "SELECT id, symbol, address, decimals FROM mints ORDER BY LOWER(symbol)";
constexpr std::string_view kCreate = "INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kUpdate = "UPDATE mints SET symbol = ?2, address = ?3, decimals = ?4 WHERE id = ?1";
constexpr std::string_view kDelete = "DELETE FROM mints WHERE id = ?1";
constexpr std::string_view kExport = "SELECT symbol, address, decimals FROM mints ORDER BY symbol;";
// LIMIT 1: exists only needs to know whether some row matches.
constexpr std::string_view kSymbolTaken = "SELECT 1 FROM mints WHERE symbol = ?1 LIMIT 1;";
constexpr std::string_view kAddressTaken = "SELECT 1 FROM mints WHERE address = ?1 LIMIT 1;";
constexpr std::string_view kImportInsert = "INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, ?4);";

// True when the statement yields a row.
std::expected<bool, WalletError> exists(sqlite::Connection& conn, std::string_view sql, const std::string& value) {
  HALVEK_TRY(rows, sqlite::lift<WalletError>(conn.query(sql, {value})));
  HALVEK_TRY(row, sqlite::lift<WalletError>(rows.next()));
  return row.has_value();
}

// Rows per transaction: 2612 rows are taken as [0, 1000), [1000, 2000) and [2000, 2612).
constexpr std::size_t kImportBatch = 1000;

// Carried through every batch and through both passes of a batch; import_rows resets the counts
// and trims the errors before a replay.
struct ImportState {
  MintsImportResult result;
  util::IdSource new_id = nullptr;
};

// Rows [start, end) of the import in their order. Without `in_batch`: each row's outcome is
// recorded and only a failed lookup ends it, with that error. With it: false as soon as an
// engine failure (a lookup or an insert) means the batch must be taken again.
std::expected<bool, WalletError> import_range(sqlite::Connection& conn, const std::vector<MintImportRow>& rows,
                                              std::size_t start, std::size_t end, ImportState& state, bool in_batch) {
  // Each refusal adds one error text and one skip together, so the two grow in step.
  auto skip = [&](std::string text) {
    state.result.errors.push_back(std::move(text));
    ++state.result.skipped;
  };
  for (std::size_t i = start; i < end; ++i) {
    const auto& row = rows[i].row;
    // Rows already refused while the payload was read are reported here, at their place in the
    // order, without touching the table.
    if (rows[i].refused) {
      skip(*rows[i].refused);
      continue;
    }
    // The symbol is looked up before the address, so a row with both taken reports only its
    // symbol.
    auto symbol_taken = exists(conn, kSymbolTaken, row.symbol);
    if (!symbol_taken) {
      // Whatever this batch recorded is dropped by the caller before the replay.
      if (in_batch) return false;
      return std::unexpected(symbol_taken.error());
    }
    if (*symbol_taken) {
      skip("mint symbol already exists: " + row.symbol);
      continue;
    }
    auto address_taken = exists(conn, kAddressTaken, row.address);
    if (!address_taken) {
      if (in_batch) return false;
      return std::unexpected(address_taken.error());
    }
    if (*address_taken) {
      skip("mint address already exists: " + row.address);
      continue;
    }
    // A new id is drawn for each insert attempted, whether or not the insert succeeds.
    auto inserted =
        conn.execute(kImportInsert, {state.new_id(), row.symbol, row.address, static_cast<int>(row.decimals)});
    if (!inserted) {
      if (in_batch) return false;
      // Outside a batch, a failed insert, such as a trigger's abort, becomes this row's skip and
      // the import moves on.
      skip("failed to insert mint " + row.symbol + " (" + row.address + "): " + inserted.error().text);
      continue;
    }
    ++state.result.inserted;
  }
  return true;
}

}  // namespace

std::expected<std::vector<MintAddress>, WalletError> MintDb::load(sqlite::Connection& conn) {
  // Decimals are read as int64 and narrowed to u8; the supply is left empty for the caller to
  // fill.
  return sqlite::collect(conn.query(kLoad), [](const sqlite::Row& row) -> std::expected<MintAddress, WalletError> {
    HALVEK_TRY(id, sqlite::lift<WalletError>(row.get_text(0)));
    HALVEK_TRY(symbol, sqlite::lift<WalletError>(row.get_text(1)));
    HALVEK_TRY(address, sqlite::lift<WalletError>(row.get_text(2)));
    HALVEK_TRY(decimals, sqlite::lift<WalletError>(row.get_int64(3)));
    return MintAddress{std::move(id), std::move(symbol), std::move(address), static_cast<std::uint8_t>(decimals), {}};
  });
}

std::expected<std::string, WalletError> MintDb::get_cluster(sqlite::Connection& conn) {
  HALVEK_TRY(value, sqlite::lift<WalletError>(config::db::get_text(conn, "cluster")));
  // No row gives "missing", and a value that trims to nothing gives "empty", so the two errors
  // stay distinct.
  if (!value) return std::unexpected(WalletError::internal("config.cluster missing"));
  std::string cluster(util::trim(*value));
  if (cluster.empty()) return std::unexpected(WalletError::internal("config.cluster is empty"));
  return cluster;
}

std::expected<std::string, WalletError> MintDb::create(sqlite::Connection& conn, const std::string& symbol,
                                                       const std::string& address, std::uint8_t decimals,
                                                       util::IdSource new_id) {
  // The id is drawn before the insert and returned only if the insert succeeds.
  std::string id = new_id();
  HALVEK_TRY(done, sqlite::lift<WalletError>(conn.execute(kCreate, {id, symbol, address, static_cast<int>(decimals)})));
  (void)done;
  return id;
}

std::expected<void, WalletError> MintDb::update(sqlite::Connection& conn, const std::string& id,
                                                const std::string& symbol, const std::string& address,
                                                std::uint8_t decimals) {
  HALVEK_TRY(changed,
             sqlite::lift<WalletError>(conn.execute(kUpdate, {id, symbol, address, static_cast<int>(decimals)})));
  // Zero changed rows means that no row had this id.
  if (changed == 0) return std::unexpected(WalletError::wallet_not_found("mint not found"));
  return {};
}

std::expected<void, WalletError> MintDb::remove(sqlite::Connection& conn, const std::string& id) {
  HALVEK_TRY(changed, sqlite::lift<WalletError>(conn.execute(kDelete, {id})));
  if (changed == 0) return std::unexpected(WalletError::wallet_not_found("mint not found"));
  return {};
}

std::expected<std::string, WalletError> MintDb::export_mints_json(sqlite::Connection& conn, util::UnixClock now) {
  HALVEK_TRY(cluster, get_cluster(conn));
  HALVEK_TRY(
      mints,
      sqlite::collect(conn.query(kExport), [](const sqlite::Row& row) -> std::expected<MintExportRow, WalletError> {
        HALVEK_TRY(symbol, sqlite::lift<WalletError>(row.get_text(0)));
        HALVEK_TRY(address, sqlite::lift<WalletError>(row.get_text(1)));
        HALVEK_TRY(decimals, sqlite::lift<WalletError>(row.get_int64(2)));
        return MintExportRow{std::move(symbol), std::move(address), static_cast<std::uint8_t>(decimals)};
      }));
  MintsExportJson doc;
  doc.cluster = std::move(cluster);
  doc.mints = std::move(mints);
  // A clock before the epoch yields 0: -5 becomes 0, while 1234567890 stays as it is.
  doc.exported_at = std::max<std::int64_t>(0, now());
  try {
    // Strict writer: a text that is not UTF-8 fails the export instead of being altered.
    return Json(doc).dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(WalletError::internal(std::string("export json failed: ") + e.what()));
  }
}

std::expected<MintsImportResult, WalletError> MintDb::import_rows(sqlite::Connection& conn,
                                                                  const std::vector<MintImportRow>& rows,
                                                                  util::IdSource new_id) {
  // Rows go in batches, each in one transaction. A batch in which a lookup or an insert fails
  // in the engine, or that cannot begin or commit, is rolled back and taken again row by row in
  // autocommit, so that every row's outcome, and what stays stored, is the one of that way.
  ImportState state;
  state.new_id = new_id;
  const std::size_t count = rows.size();
  for (std::size_t start = 0; start < count; start += kImportBatch) {
    const std::size_t end = std::min(count, start + kImportBatch);
    // A snapshot of the result before the batch, restored if the batch has to be replayed.
    const auto inserted_before = state.result.inserted;
    const auto skipped_before = state.result.skipped;
    const std::size_t errors_before = state.result.errors.size();
    bool done = false;
    // If the transaction cannot begin, done stays false and the batch goes straight to the replay.
    if (auto tx = sqlite::Transaction::begin(conn)) {
      auto batch = import_range(conn, rows, start, end, state, true);
      // Commit is tried only after the whole batch ran without an engine failure, and a failed
      // commit also sends the batch to the replay.
      done = batch && *batch && tx->commit();
    }
    if (done) continue;
    state.result.inserted = inserted_before;
    state.result.skipped = skipped_before;
    state.result.errors.resize(errors_before);
    // In the replay, only a failed lookup ends the import, with its error; batches committed
    // before it stay stored.
    HALVEK_TRY_VOID(import_range(conn, rows, start, end, state, false));
  }
  return std::move(state.result);
}

}  // namespace halvek::mint
