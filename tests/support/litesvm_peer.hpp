#pragma once
// Peer 2: a local Solana VM (npm litesvm) behind the JSON-RPC front tests/peers/rpc-front.mjs,
// started on 127.0.0.1 with an ephemeral port for the lifetime of this object. It verifies
// signatures and blockhashes and runs the real System, SPL Token, Token-2022 and Associated
// Token Account programs. Transactions are final as soon as they are sent.
//
//   LiteSvmPeer peer;
//   HALVEK_REQUIRE_LITESVM(peer);
//   peer.airdrop(payer.pubkey(), 10'000'000'000);
//   auto client = peer.client();   // a solana::RpcClient with a short confirmation poll
//   ...
//   EXPECT_EQ(peer.balance(recipient), 1'000'000'000u);
//
// Sending the identical transaction twice fails (AlreadyProcessed); expire_blockhash() between
// two such sends. The helpers below record a test failure when the peer refuses.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/solana/rpc_client.hpp"
#include "support/node_process.hpp"

namespace halvek::testing {

class LiteSvmPeer {
 public:
  LiteSvmPeer();  // starts the front; see ok()
  ~LiteSvmPeer();
  LiteSvmPeer(const LiteSvmPeer&) = delete;
  LiteSvmPeer& operator=(const LiteSvmPeer&) = delete;

  bool ok() const { return process_.has_value(); }
  // Why the peer did not start.
  const std::string& error() const { return error_; }
  const std::string& url() const { return url_; }

  // A finalized-commitment client that polls every 10 ms.
  solana::RpcClient client() const;

  // Adds lamports to the account (creating it, System-owned, when missing); the new balance.
  std::uint64_t airdrop(const solana::Pubkey& key, std::uint64_t lamports);
  std::uint64_t balance(const solana::Pubkey& key) const;
  std::optional<solana::Account> account(const solana::Pubkey& key) const;
  std::uint64_t rent_exempt_minimum(std::uint64_t data_len) const;
  // A new latest blockhash; transactions over the old one are refused from now on.
  solana::Hash expire_blockhash();
  solana::Hash latest_blockhash() const;
  // A fresh VM.
  void reset();

  // One raw JSON-RPC call; the "result", or a test failure and null.
  json::Json call(const std::string& method, json::Json params) const;

 private:
  std::optional<NodeProcess> process_;
  std::string url_;
  std::string error_;
};

}  // namespace halvek::testing

// Skips the test when the npm tree is missing (fails under CI=true); fails when the peer did
// not start although it is installed.
#define HALVEK_REQUIRE_LITESVM(peer)                                \
  do {                                                              \
    HALVEK_REQUIRE_NODE_PEERS();                                    \
    ASSERT_TRUE((peer).ok()) << "litesvm peer: " << (peer).error(); \
  } while (0)
