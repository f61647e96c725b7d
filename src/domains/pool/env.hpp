#pragma once
// What carrying out a pool plan takes from its command.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "platform/solana/rpc_client.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace halvek::pool {

struct Env {
  // The command's connection, taken when the vault is read.
  std::function<std::expected<std::shared_ptr<sqlite::Connection>, PoolError>()> connection;
  // A fresh client for the endpoint in use.
  std::function<solana::RpcClient()> rpc_client;
  // The endpoint in use; none when unset.
  std::function<std::optional<std::string>()> rpc_url;
};

}  // namespace halvek::pool
