/*
 * Gives RpcClients a shared transport that fails every send with a Connect error carrying the
 * configured message. Each attempt is counted, so requests() totals the calls of every client made
 * from one FailingRpc.
 */
#include "support/failing_rpc.hpp"

namespace halvek::testing {

struct FailingRpc::Transport final : http::Transport {
  explicit Transport(std::string message) : message(std::move(message)) {}
  std::expected<http::Response, http::Error> send(const http::Request&) const override {
    count.fetch_add(1);
    return std::unexpected(http::Error{http::ErrorKind::Connect, message});
  }
  std::string message;
  mutable std::atomic<std::size_t> count{0};
};

FailingRpc::FailingRpc(std::string message) : transport_(std::make_shared<Transport>(std::move(message))) {}

solana::RpcClient FailingRpc::client() const {
  return solana::RpcClient("http://failing.invalid/", solana::RpcClientOptions{.transport = transport_});
}

std::size_t FailingRpc::requests() const { return transport_->count.load(); }

}  // namespace halvek::testing
