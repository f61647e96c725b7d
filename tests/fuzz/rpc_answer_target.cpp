// Every JSON-RPC answer reader, fed the input as the node's answer body.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/client.hpp"
#include "platform/solana/rpc_client.hpp"

namespace {

// Answers every request with status 200 and the one body the current input set, whatever method
// was asked.
class Canned final : public halvek::http::Transport {
 public:
  std::string body;
  std::expected<halvek::http::Response, halvek::http::Error> send(const halvek::http::Request& request) const override {
    halvek::http::Response r;
    r.status = 200;
    r.body = body;
    // The seeds answer "id":1; it becomes the request's id, so the readers behind the id check run.
    const auto sent = halvek::json::parse(request.body);
    // Only the first "id":1 is replaced, and only when the request body parsed; 6 is the length of
    // "id":1, so for a request with id 7 it becomes "id":7.
    if (const auto at = r.body.find(R"("id":1)"); sent && at != std::string::npos)
      r.body.replace(at, 6, R"("id":)" + halvek::json::dump((*sent)["id"]));
    return r;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvek::solana;
  static const auto transport = std::make_shared<Canned>();
  // Built once for all runs; no rate-limit retries and a sleep that returns at once keep a
  // rate-limit answer from stalling the run.
  static const RpcClient client = [] {
    RpcClientOptions options;
    options.transport = transport;
    options.rate_limit_retries = 0;
    options.sleep = [](std::chrono::milliseconds) {};
    return RpcClient("http://127.0.0.1:1", options);
  }();
  // Parsed once and dereferenced without a check, so this text must always parse as a key.
  static const Pubkey key = *Pubkey::parse("11111111111111111111111111111111");
  // Each run only swaps the canned body; every call below then reads the same input.
  transport->body.assign(reinterpret_cast<const char*>(data), size);
  (void)client.get_balance(key);
  (void)client.get_latest_blockhash();
  (void)client.get_minimum_balance_for_rent_exemption(165);
  (void)client.get_account(key);
  (void)client.get_token_supply(key);
  (void)client.get_token_accounts_by_owner(key, TokenAccountsFilter::mint(key));
  // Two value-initialised signatures, just enough for the statuses call to build a request.
  const Signature signatures[2] = {};
  (void)client.get_signature_statuses(signatures);
  (void)client.is_blockhash_valid(Hash{}, Commitment::Finalized);
  (void)client.get_health();
  return 0;
}
