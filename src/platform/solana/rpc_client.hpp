#pragma once
// Blocking Solana JSON-RPC client. Each call blocks the calling thread for one HTTP exchange
// (a few on rate limiting); send_and_confirm_transaction blocks until the transaction is seen
// at the client's commitment, fails, expires, or the confirmation deadline passes. Building a
// client does no network work and cannot fail. A client may be used from several threads.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/solana/error.hpp"
#include "platform/solana/pubkey.hpp"
#include "platform/solana/transaction.hpp"

namespace halvek::solana {

// The public clusters' endpoints.
inline constexpr const char* kDevnetUrl = "https://api.devnet.solana.com";
inline constexpr const char* kTestnetUrl = "https://api.testnet.solana.com";
inline constexpr const char* kMainnetBetaUrl = "https://api.mainnet-beta.solana.com";

enum class Commitment { Processed, Confirmed, Finalized };
std::string_view to_string(Commitment commitment);

struct LatestBlockhash {
  Hash blockhash;
  std::uint64_t last_valid_block_height = 0;
};

struct Account {
  std::uint64_t lamports = 0;
  std::vector<std::uint8_t> data;
  Pubkey owner;
  bool executable = false;
  std::uint64_t rent_epoch = 0;
};

// A token amount as the node reports it; `amount` is the raw integer text.
struct TokenAmount {
  std::string amount;
  std::uint8_t decimals = 0;
  std::optional<double> ui_amount;
  std::string ui_amount_string;
};

// One entry of getTokenAccountsByOwner: the account address text and the account object
// exactly as the node sent it ("jsonParsed"), for the caller to read field by field.
struct KeyedAccount {
  std::string pubkey;
  json::Json account;
};

struct TokenAccountsFilter {
  enum class Kind { Mint, ProgramId };
  Kind kind;
  Pubkey key;
  static TokenAccountsFilter mint(const Pubkey& key) { return {Kind::Mint, key}; }
  static TokenAccountsFilter program_id(const Pubkey& key) { return {Kind::ProgramId, key}; }
};

// One getTokenAccountsByOwner of a batch.
struct TokenAccountsQuery {
  Pubkey owner;
  TokenAccountsFilter filter;
};

// One call of a JSON-RPC batch; `params` null leaves the member out.
struct BatchCall {
  std::string method;
  json::Json params;
};

// Nodes answer getMultipleAccounts for at most this many keys.
inline constexpr std::size_t kMaxMultipleAccounts = 100;

struct SignatureStatus {
  std::uint64_t slot = 0;
  std::optional<std::uint64_t> confirmations;  // none once rooted
  json::Json err;                              // null when the transaction succeeded
  std::optional<Commitment> confirmation_status;
  bool satisfies(Commitment commitment) const;
};

// The confirmation deadline of clients that name none, 180 s unless changed. Only test drivers
// change it, before their first request.
void set_process_confirm_deadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds process_confirm_deadline();

struct RpcClientOptions {
  // Per call: its rate-limit retries and the waits before them included.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  Commitment commitment = Commitment::Finalized;
  // send_and_confirm_transaction: poll spacing, and the overall bound from the send on after
  // which it gives up even when the node keeps calling the blockhash valid or stays away.
  std::chrono::milliseconds confirm_poll_interval = std::chrono::milliseconds(500);
  std::chrono::milliseconds confirm_deadline = process_confirm_deadline();
  // HTTP 429 is retried up to this many times, after Retry-After seconds (500 ms without a
  // number), as long as the wait leaves time before `timeout`; else the 429 is the error.
  int rate_limit_retries = 5;
  std::size_t max_response_bytes = std::size_t{64} << 20;
  std::optional<std::string> ca_file;                    // tests: trust anchors in place of the system store
  std::shared_ptr<const http::Transport> transport;      // none: libcurl with the settings above
  std::function<void(std::chrono::milliseconds)> sleep;  // none: std::this_thread::sleep_for
};

class RpcClient {
 public:
  explicit RpcClient(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                     Commitment commitment = Commitment::Finalized);
  RpcClient(std::string url, RpcClientOptions options);

  const std::string& url() const { return url_; }
  Commitment commitment() const { return options_.commitment; }

  std::expected<std::uint64_t, Error> get_balance(const Pubkey& key) const;
  std::expected<LatestBlockhash, Error> get_latest_blockhash() const;
  std::expected<std::uint64_t, Error> get_minimum_balance_for_rent_exemption(std::uint64_t data_len) const;
  // Asks for "base64+zstd" and reads plain "base64" too; AccountNotFound when there is none.
  std::expected<Account, Error> get_account(const Pubkey& key) const;
  std::expected<TokenAmount, Error> get_token_supply(const Pubkey& mint) const;
  std::expected<std::vector<KeyedAccount>, Error> get_token_accounts_by_owner(const Pubkey& owner,
                                                                              const TokenAccountsFilter& filter) const;
  std::expected<void, Error> get_health() const;

  // getMultipleAccounts of at most kMaxMultipleAccounts keys, lamports only (no data asked):
  // one balance per key in order, 0 for a key without an account, as getBalance answers.
  std::expected<std::vector<std::uint64_t>, Error> get_balances(std::span<const Pubkey> keys) const;
  // getTokenAccountsByOwner of every query in one batch: an answer per query, in order.
  std::expected<std::vector<std::expected<std::vector<KeyedAccount>, Error>>, Error> get_token_accounts_by_owner_batch(
      std::span<const TokenAccountsQuery> queries) const;

  // Sends once, on a new connection (preflight at the client's commitment); an answer that the
  // node already processed it counts as sent. Fails with SignatureMismatch when the node answers
  // another signature than the transaction's first.
  std::expected<Signature, Error> send_transaction(const Transaction& tx) const;
  // `search_history`: also signatures older than the node's recent status cache.
  std::expected<std::vector<std::optional<SignatureStatus>>, Error> get_signature_statuses(
      std::span<const Signature> signatures, bool search_history = false) const;
  std::expected<bool, Error> is_blockhash_valid(const Hash& blockhash, Commitment commitment) const;
  // Sends once, then polls the status until it satisfies the client's commitment; gives up
  // when the blockhash is no longer valid and the transaction unseen (Unconfirmed) or at the
  // deadline (OutcomeUnknown: the endpoint stopped answering, or the blockhash is still valid). A send
  // whose answer was lost (timeout, broken connection, 5xx) is confirmed the same way, by its
  // signature; failed polls are waited out until the deadline. Never re-sends, so a
  // transaction is paid for at most once.
  std::expected<Signature, Error> send_and_confirm_transaction(const Transaction& tx) const;

  // One JSON-RPC call; `params` none leaves the member out. Answers the "result" member of the
  // answer that carries this request's id (an error may carry a null one); texts from the peer
  // are cut to a readable length.
  std::expected<json::Json, Error> call(std::string_view method, std::optional<json::Json> params) const;
  // The calls as one JSON-RPC batch in one HTTP exchange (rate-limit retries as `call`): each
  // call's "result" or error, in order. Fails whole when the exchange fails or the node answers
  // the batch with one error (a node that takes no batches).
  std::expected<std::vector<std::expected<json::Json, Error>>, Error> call_batch(
      std::span<const BatchCall> calls) const;

 private:
  // POSTs `body` and answers the parsed JSON of a 2xx answer, 429s waited out and retried;
  // `once`: the HTTP request is never repeated (see http::Request::once).
  std::expected<json::Json, Error> exchange(std::string body, bool once = false) const;
  std::expected<json::Json, Error> call(std::string_view method, std::optional<json::Json> params, bool once) const;

  std::string url_;
  RpcClientOptions options_;
  std::shared_ptr<const http::Transport> transport_;
};

// The node turned the request's form down (unknown method, bad parameters such as too many
// keys, no batches, a body too large), so the same reads asked one by one may still succeed.
bool refused_request(const Error& error);

// The display text of a transaction error as getSignatureStatuses reports it.
std::string describe_transaction_error(const json::Json& err);
// The same, followed by its cause in words when known (refusal_cause); `programs` holds the
// program id of each instruction of the transaction.
std::string describe_transaction_error(const json::Json& err, std::span<const Pubkey> programs);

}  // namespace halvek::solana
