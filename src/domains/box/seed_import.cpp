#include "domains/box/seed_import.hpp"

#include <algorithm>
#include <deque>
#include <thread>

#include "domains/box/db.hpp"
#include "domains/crypto/derivation.hpp"
#include "domains/wallet/db.hpp"
#include "platform/json/record.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::box {
namespace {

constexpr std::uint32_t kDefaultMaxAccounts = 60;
constexpr std::uint32_t kDefaultGapLimit = 5;
constexpr auto kBudget = std::chrono::seconds(12);
constexpr auto kRetryPause = std::chrono::milliseconds(120);
// Balance requests in flight at once, at most: within what a public endpoint takes from one
// address (40 connections), and with the default gap of 5 the window is 5 anyway.
constexpr std::uint64_t kMaxInFlight = 16;

using BalanceFn = std::function<std::expected<std::uint64_t, std::string>(const solana::Pubkey&)>;

// One index asked for ahead of the scan: its key (or why it has none) and its balance, asked
// once more after a pause when the first request fails; none after the second failure and its
// pause.
struct Lookahead {
  std::optional<solana::Keypair> keypair;
  std::string derive_error;
  std::optional<runtime::JoinHandle<std::optional<std::uint64_t>>> balance;
};

std::optional<std::uint64_t> balance_with_retry(const BalanceFn& get_balance,
                                                const std::function<void(std::chrono::milliseconds)>& sleep,
                                                const solana::Pubkey& address) {
  auto lamports = get_balance(address);
  if (!lamports) {
    sleep(kRetryPause);
    lamports = get_balance(address);
    if (!lamports) {
      sleep(kRetryPause);
      // The client's own text is dropped on purpose.
      return std::nullopt;
    }
  }
  return *lamports;
}

std::string trimmed_phrase(const SeedRecoverRequest& request) {
  return std::string(util::trim(request.seed_phrase.reveal()));
}

}  // namespace

using json::field;

HALVEK_JSON_RECORD(SeedRecoverRequest, "SeedRecoverRequest", Keyed, field<&SeedRecoverRequest::title>("title"),
                   field<&SeedRecoverRequest::description>("description"),
                   field<&SeedRecoverRequest::seed_phrase>("seedPhrase"),
                   field<&SeedRecoverRequest::passphrase>("passphrase"),
                   field<&SeedRecoverRequest::max_accounts>("max_accounts"),
                   field<&SeedRecoverRequest::gap_limit>("gap_limit"),
                   field<&SeedRecoverRequest::addr_index>("addr_index"));
HALVEK_JSON_RECORD(SeedImportProgress, "SeedImportProgress", Keyed,
                   field<&SeedImportProgress::current_acct>("current_acct"),
                   field<&SeedImportProgress::max_accounts>("max_accounts"),
                   field<&SeedImportProgress::found_wallets>("found_wallets"));
HALVEK_JSON_RECORD(SeedImportResult, "SeedImportResult", Keyed, field<&SeedImportResult::box_id>("box_id"),
                   field<&SeedImportResult::wallet_count>("wallet_count"));

std::expected<SeedRecoverRequest, std::string> read_seed_recover_request(const json::Json& value) {
  return json::read_record<SeedRecoverRequest>(value);
}

void to_json(json::Json& j, const SeedImportProgress& p) { j = json::write_record(p); }

void to_json(json::Json& j, const SeedImportResult& r) { j = json::write_record(r); }

std::expected<std::vector<WalletInsert>, std::string> scan_wallets_from_seed(const SeedRecoverRequest& request,
                                                                             AppHandle* app, const ScanEnv& env) {
  const util::SecretString phrase(trimmed_phrase(request));
  if (phrase.empty()) return std::unexpected(std::string("seed phrase must not be empty"));
  const std::uint32_t max = request.max_accounts.value_or(kDefaultMaxAccounts);
  const std::uint32_t gap = request.gap_limit.value_or(kDefaultGapLimit);

  const auto now = env.now ? env.now : [] { return std::chrono::steady_clock::now(); };
  const auto sleep = env.sleep ? env.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  const auto start = now();

  BalanceFn get_balance = env.get_balance;
  if (!get_balance) {
    auto client = std::make_shared<solana::RpcClient>(env.rpc_client());
    get_balance = [client](const solana::Pubkey& key) -> std::expected<std::uint64_t, std::string> {
      auto lamports = client->get_balance(key);
      if (!lamports) return std::unexpected(lamports.error().text());
      return *lamports;
    };
  }

  // Stretched at the first index that needs it and wiped on return; every index derives from it.
  std::optional<crypto::SolanaKeyChain> chain;
  // Indexes first, first + 1, ... asked for ahead. The scan asks, besides the index it is at,
  // every later index it is sure to reach as things stand (before the gap rule could stop it,
  // and below max), so it asks for no balance the one-at-a-time scan would not ask for unless
  // it fails; the gap rule, the budget and the wallets found are decided in index order as
  // before, each index waiting for its own answer.
  std::deque<Lookahead> ahead;
  std::uint64_t first = 0;
  // Requests still out when the scan ends are waited for: they use what the caller handed in.
  struct Drain {
    std::deque<Lookahead>& ahead;
    ~Drain() {
      for (auto& a : ahead)
        if (a.balance) (void)a.balance->join();
    }
  } drain{ahead};

  std::vector<WalletInsert> found;
  std::uint32_t empties = 0;
  for (std::uint32_t i = 0; max > 0;) {
    if (app != nullptr)
      app->emit(kSeedImportProgress, json::Json(SeedImportProgress{i, max, static_cast<std::uint64_t>(found.size())}));
    if (empties >= gap) break;
    // Exactly 12 s still passes.
    if (now() - start > kBudget) return std::unexpected(std::string("seed scan exceeded global budget"));

    if (!chain) {
      auto seed = crypto::hd_seed(phrase.reveal());
      if (!seed) return std::unexpected(seed.error());
      auto made = crypto::SolanaKeyChain::from_seed(*seed);
      if (!made) return std::unexpected(made.error());
      chain = std::move(*made);
    }
    const std::uint64_t sure = std::min<std::uint64_t>(max, std::uint64_t{i} + (gap - empties));
    const std::uint64_t until = std::min(sure, std::uint64_t{i} + kMaxInFlight);
    for (std::uint64_t k = first + ahead.size(); k < until; ++k) {
      Lookahead& a = ahead.emplace_back();
      auto keypair = chain->keypair(static_cast<std::uint32_t>(k));
      if (!keypair) {
        a.derive_error = keypair.error();
        continue;
      }
      a.keypair = std::move(*keypair);
      const solana::Pubkey address = a.keypair->pubkey();
      a.balance = runtime::spawn_blocking(
          [get_balance, sleep, address] { return balance_with_retry(get_balance, sleep, address); });
    }

    Lookahead current = std::move(ahead.front());
    ahead.pop_front();
    ++first;
    if (!current.keypair) return std::unexpected(current.derive_error);
    const solana::Keypair& keypair = *current.keypair;
    const solana::Pubkey& address = keypair.pubkey();
    auto joined = current.balance->join();
    // A request that could not run on the pool runs here.
    std::optional<std::uint64_t> lamports = joined ? *joined : balance_with_retry(get_balance, sleep, address);
    if (!lamports) return std::unexpected(std::string("rpc get_balance failed"));

    if (*lamports > 0) {
      found.push_back(WalletInsert{util::new_uuid_v4(), address.to_base58(), keypair.to_base58(),
                                   crypto::solana_derivation_path(i)});
      empties = 0;
    } else {
      ++empties;
    }
    ++i;
    if (i == max) break;
  }
  if (found.empty()) return std::unexpected(std::string("no wallets found"));
  return found;
}

std::expected<std::string, WalletBoxError> persist_seed_import(sqlite::Connection& conn,
                                                               const SeedRecoverRequest& request,
                                                               const std::vector<WalletInsert>& found) {
  const std::string box_id = util::new_uuid_v4();
  const std::string vault_id = util::new_uuid_v4();
  const util::SecretString phrase(trimmed_phrase(request));
  // One transaction: the recovered box stands with its phrase and every wallet, or not at all.
  return conn.transaction([&]() -> std::expected<std::string, WalletBoxError> {
    if (auto r = BoxDb::insert_box(conn, box_id, request.title, request.description); !r)
      return std::unexpected(r.error());
    if (auto r = BoxDb::insert_box_vault(conn, vault_id, box_id, phrase); !r) return std::unexpected(r.error());
    std::size_t k = 0;
    for (const WalletInsert& w : found) {
      ++k;
      const wallet::Wallet row{
          w.id, box_id, w.public_key, wallet::WalletKeyScheme::SolanaEd25519, "Recovered " + std::to_string(k), ""};
      // The wallet statements fail only in the engine: its text, as the box's error.
      if (auto r =
              wallet::WalletDb::insert_with_vault_row(conn, row, util::new_uuid_v4(), w.derivation_path, w.secret_key);
          !r)
        return std::unexpected(WalletBoxError(LibraryError{r.error().text()}));
    }
    return box_id;
  });
}

std::expected<SeedImportResult, WalletBoxError> import_from_seed(const std::shared_ptr<sqlite::Connection>& conn,
                                                                 std::shared_ptr<AppHandle> app,
                                                                 const SeedRecoverRequest& request, ScanEnv env) {
  auto joined = runtime::spawn_blocking([request, app = std::move(app), env = std::move(env)] {
                  return scan_wallets_from_seed(request, app.get(), env);
                }).join();
  if (!joined) return std::unexpected(WalletBoxError::join(joined.error().text));
  if (!*joined) return std::unexpected(WalletBoxError(CipherError::other(joined->error())));
  const std::vector<WalletInsert>& found = **joined;
  HALVEK_TRY(box_id, persist_seed_import(*conn, request, found));
  return SeedImportResult{std::move(box_id), static_cast<std::uint64_t>(found.size())};
}

}  // namespace halvek::box
