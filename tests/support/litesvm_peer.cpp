/*
 * Starts the litesvm JSON-RPC front as a child node process and wraps it in helpers, each of which
 * builds a fresh solana::RpcClient for its call. The constructor ends in one of two ways: with a
 * running process and a base URL, or with error_ set and no process, and ok() tells them apart.
 * The query helpers turn an RPC refusal into a gtest failure and return zero, null or an empty
 * value, so the test keeps running and reports every refusal.
 */
#include "support/litesvm_peer.hpp"

#include <gtest/gtest.h>

namespace halvek::testing {

using json::Json;
using namespace std::chrono_literals;

LiteSvmPeer::LiteSvmPeer() {
  if (!peers_installed()) {
    error_ = "tests/peers/node_modules is missing";
    return;
  }
  // The front announces its port on its first line of output. Until that line arrives, the process
  // is only a local; returning early destroys it, which closes its input and reaps it.
  auto process = NodeProcess::spawn("rpc-front.mjs", {});
  if (!process) {
    error_ = process.error();
    return;
  }
  // Loading the VM and the SPL programs takes well under a second; allow for a busy machine.
  auto line = process->read_line(30000);
  if (!line || !line->starts_with("PORT=")) {
    error_ = line ? "unexpected output: " + *line : line.error();
    return;
  }
  url_ = "http://127.0.0.1:" + line->substr(5) + "/";
  process_.emplace(std::move(*process));
}

LiteSvmPeer::~LiteSvmPeer() = default;

solana::RpcClient LiteSvmPeer::client() const {
  return solana::RpcClient(url_, solana::RpcClientOptions{.timeout = 30s, .confirm_poll_interval = 10ms});
}

Json LiteSvmPeer::call(const std::string& method, Json params) const {
  auto result = client().call(method, std::move(params));
  if (!result) {
    ADD_FAILURE() << "litesvm peer " << method << ": " << result.error().message;
    return nullptr;
  }
  return std::move(*result);
}

std::uint64_t LiteSvmPeer::airdrop(const solana::Pubkey& key, std::uint64_t lamports) {
  const Json r = call("test_airdrop", Json::array({key.to_base58(), lamports}));
  // A failed call yields null, so the helper then reports 0 as the new balance.
  return r.is_number_unsigned() ? r.get<std::uint64_t>() : 0;
}

std::uint64_t LiteSvmPeer::balance(const solana::Pubkey& key) const {
  auto r = client().get_balance(key);
  if (!r) ADD_FAILURE() << "litesvm peer getBalance: " << r.error().message;
  return r.value_or(0);
}

std::optional<solana::Account> LiteSvmPeer::account(const solana::Pubkey& key) const {
  auto r = client().get_account(key);
  if (!r) {
    // A missing account is an expected answer here, not a test failure.
    if (r.error().kind != solana::ErrorKind::AccountNotFound)
      ADD_FAILURE() << "litesvm peer getAccountInfo: " << r.error().message;
    return std::nullopt;
  }
  return std::move(*r);
}

std::uint64_t LiteSvmPeer::rent_exempt_minimum(std::uint64_t data_len) const {
  auto r = client().get_minimum_balance_for_rent_exemption(data_len);
  if (!r) ADD_FAILURE() << "litesvm peer rent: " << r.error().message;
  return r.value_or(0);
}

solana::Hash LiteSvmPeer::expire_blockhash() {
  const Json r = call("test_expireBlockhash", Json::array());
  // Neither a non-string result nor an unparsable hash records its own failure; both return a
  // default-constructed Hash.
  auto hash = r.is_string() ? solana::Hash::parse(r.get<std::string>()) : std::unexpected(solana::Error{});
  return hash.value_or(solana::Hash{});
}

solana::Hash LiteSvmPeer::latest_blockhash() const {
  auto r = client().get_latest_blockhash();
  if (!r) ADD_FAILURE() << "litesvm peer getLatestBlockhash: " << r.error().message;
  return r ? r->blockhash : solana::Hash{};
}

void LiteSvmPeer::reset() { call("test_reset", Json::array()); }

}  // namespace halvek::testing
