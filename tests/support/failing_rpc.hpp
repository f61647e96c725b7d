#pragma once
// RPC clients whose every request fails in the process with a transport error: nothing is sent
// anywhere, and no peer has to be started to make a call fail.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/solana/rpc_client.hpp"

namespace halvek::testing {

class FailingRpc {
 public:
  explicit FailingRpc(std::string message = "connection refused");

  // A fresh client; every client of this object fails alike and counts into `requests`.
  solana::RpcClient client() const;
  // The requests attempted so far.
  std::size_t requests() const;

 private:
  struct Transport;
  std::shared_ptr<Transport> transport_;
};

}  // namespace halvek::testing
