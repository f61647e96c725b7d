/*
 * Test helpers for the Solana balance and wallet-row tests: deriving addresses from a phrase,
 * scripting a FakeRpc's balance answers from a changeable table, and writing box and wallet rows
 * straight into SQLite. A BalanceTable registers its two handlers when it is built and keeps its
 * map in a State the handlers share, so a later set() changes later answers. asked() reads the
 * FakeRpc's recorded calls back in order.
 */
#include "support/sol_fixtures.hpp"

#include <mutex>
#include <stdexcept>

#include "domains/crypto/derivation.hpp"
#include "platform/util/text.hpp"

namespace halvek::testing {

std::string solana_address(const std::string& phrase, std::uint32_t index) {
  auto w = crypto::derive_hd_wallet(phrase, index);
  if (!w) throw std::runtime_error("derive: " + w.error());
  return w->public_key;
}

// Held through a shared_ptr that each handler lambda copies, so the map and mutex stay alive as
// long as the FakeRpc keeps the handlers, even after the BalanceTable is gone.
struct BalanceTable::State {
  std::mutex mutex;
  std::map<std::string, std::uint64_t> lamports;
};

BalanceTable::BalanceTable(FakeRpc& rpc) : state_(std::make_shared<State>()) {
  rpc.on("getBalance", [state = state_](const json::Json& params) -> RpcReply {
    if (!params.is_array() || params.empty() || !params[0].is_string())
      return RpcReply::error(-32602, "Invalid params");
    std::lock_guard lock(state->mutex);
    auto it = state->lamports.find(params[0].get<std::string>());
    // An address never passed to set() answers 0, the same as one set to 0.
    return FakeRpc::with_context(it == state->lamports.end() ? 0 : it->second);
  });
  // As a node answers it with an empty data slice: null for a key without lamports.
  rpc.on("getMultipleAccounts", [state = state_](const json::Json& params) -> RpcReply {
    if (!params.is_array() || params.empty() || !params[0].is_array()) return RpcReply::error(-32602, "Invalid params");
    // A list longer than 100 keys is refused whole, before any lookup.
    if (params[0].size() > 100) return RpcReply::error(-32602, "Too many inputs provided; max 100");
    std::lock_guard lock(state->mutex);
    json::Json value = json::Json::array();
    for (const auto& key : params[0]) {
      auto it = key.is_string() ? state->lamports.find(key.get<std::string>()) : state->lamports.end();
      // Non-string keys, unknown keys and keys set to 0 all give null, so the value array has one
      // entry per key, in request order.
      if (it == state->lamports.end() || it->second == 0) {
        value.push_back(nullptr);
        continue;
      }
      value.push_back({{"data", {"", "base64"}},
                       {"executable", false},
                       {"lamports", it->second},
                       {"owner", "11111111111111111111111111111111"},
                       {"rentEpoch", 18446744073709551615ull},
                       {"space", 0}});
    }
    return FakeRpc::with_context(std::move(value));
  });
}

void BalanceTable::set(const std::string& address, std::uint64_t lamports) {
  std::lock_guard lock(state_->mutex);
  state_->lamports[address] = lamports;
}

// Walks the recorded calls in order, and a getMultipleAccounts call adds every key in its list:
// getBalance(A) then getMultipleAccounts([B, C]) gives {A, B, C}. Calls of other methods are
// skipped.
std::vector<std::string> BalanceTable::asked(const FakeRpc& rpc) {
  std::vector<std::string> out;
  for (const auto& call : rpc.calls()) {
    if (call.method == "getBalance") out.push_back(call.params.at(0).get<std::string>());
    if (call.method == "getMultipleAccounts")
      for (const auto& key : call.params.at(0)) out.push_back(key.get<std::string>());
  }
  return out;
}

std::string unreachable_url() {
  std::string url;
  {
    // The FakeRpc is destroyed at the end of this block, before the URL it served is returned.
    FakeRpc gone;
    url = gone.url();
  }
  return url;
}

std::int64_t query_int(sqlite::Connection& conn, const char* sql) {
  auto rows = conn.query(sql);
  if (!rows) throw std::runtime_error(rows.error().text);
  auto row = rows->next();
  // Throws when fetching the first row fails or the query yields no row; otherwise the result is
  // column 0 of that row.
  if (!row || !*row) throw std::runtime_error("no count");
  return *(*row)->get_int64(0);
}

std::string insert_box_row(sqlite::Connection& conn, const std::string& title) {
  // A fresh random v4 UUID is both the row id and the return value; the description is stored
  // empty.
  const std::string id = util::new_uuid_v4();
  if (auto r = conn.execute("INSERT INTO boxes (id, title, description) VALUES (?1, ?2, '');", {id, title}); !r)
    throw std::runtime_error(r.error().text);
  return id;
}

std::string insert_wallet_row(sqlite::Connection& conn, const std::string& box_id, const std::string& title,
                              const std::string& public_key, const std::string& key_scheme) {
  const std::string id = util::new_uuid_v4();
  if (auto r = conn.execute("INSERT INTO wallets (id, box_id, public_key, title, description, key_scheme) VALUES (?1, "
                            "?2, ?3, ?4, '', ?5);",
                            {id, box_id, public_key, title, key_scheme});
      !r)
    throw std::runtime_error(r.error().text);
  return id;
}

}  // namespace halvek::testing
