#pragma once
// The only process-wide state of the core: the unsealed database's path, its one shared
// connection, and the Solana RPC endpoint. Each value has its own lock, held only while the
// value is copied or replaced; no two are ever held together. Safe to call from any thread.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "error/error.hpp"
#include "platform/solana/rpc_client.hpp"

namespace halvek::sqlite {
class Connection;
}

namespace halvek::session {

using DbConn = std::shared_ptr<sqlite::Connection>;

inline constexpr const char* kDevnetUrl = solana::kDevnetUrl;
inline constexpr const char* kTestnetUrl = solana::kTestnetUrl;
inline constexpr const char* kMainnetBetaUrl = solana::kMainnetBetaUrl;

// A counted reference to the connection; NotUnsealed when none is held.
std::expected<DbConn, SessionError> get_db_conn();
std::optional<std::string> get_rpc_url();
void set_rpc_url(std::string url);

// The connection for one caller, its failure given in the caller's error type: `convert` maps
// the SessionError.
template <class Convert>
auto connection(Convert&& convert)
    -> std::expected<DbConn, std::decay_t<std::invoke_result_t<Convert&, const SessionError&>>> {
  auto conn = get_db_conn();
  if (!conn) return std::unexpected(convert(conn.error()));
  return std::move(*conn);
}
// As above, with the failure as `E` built from the SessionError (each domain error keeps its
// text unchanged), or as that text for E = std::string.
template <class E = std::string>
std::expected<DbConn, E> connection() {
  return connection([](const SessionError& e) {
    if constexpr (std::is_same_v<E, std::string>)
      return e.text();
    else
      return E(e);
  });
}
// Replaces the session's connection; the earlier one closes when its last reference goes. When
// a connection to the same file is still open in the process (held by commands that began
// before a logout), the session takes that one again and `connection` is dropped: one
// connection per file, so writes never fail on each other's locks.
void set_db_conn(DbConn connection);
void set_authenticated(std::string path);
// What set_authenticated stored (tests only; nothing in the program reads it).
std::optional<std::string> database_path();

// A fresh blocking client for the session's endpoint, or the public devnet endpoint when none
// is set; 30-second timeout, finalized commitment. Does no network work.
solana::RpcClient rpc_client();

// Empties the session: path, then URL, then connection, each under its own lock in turn.
void logout();
// Stores `url` untrimmed; refuses a URL that is blank after trimming.
std::expected<void, std::string> set_rpc_url_cmd(const std::string& url);

}  // namespace halvek::session
