/*
 * Recovers wallets from a mnemonic in two steps. scan_wallets_from_seed walks derivation indexes
 * from 0 and asks each index's SOL balance through BalanceRequests, keeping the funded ones, until
 * max, a gap of consecutive empties, the budget or a failure ends it. persist_seed_import then
 * writes the box, its trimmed phrase and those wallets in one transaction. import_from_seed runs
 * the scan on a blocking-pool thread and the persist on the caller's connection. Pool tasks and
 * the scanning thread meet only in BalanceRequests' shared State, under its mutex.
 */
#include "domains/box/seed_import.hpp"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "domains/box/db.hpp"
#include "domains/crypto/derivation.hpp"
#include "domains/crypto/mnemonic.hpp"
#include "domains/wallet/db.hpp"
#include "platform/invoke/operation.hpp"
#include "platform/json/record.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::box {
namespace {

constexpr std::uint32_t kDefaultMaxAccounts = 60;
constexpr std::uint32_t kDefaultGapLimit = 5;
// The budget is tested against the injected clock at the start of each index. kRetryPause is slept
// between the two tries of a request, and again before the scan answers a failed index.
constexpr auto kBudget = std::chrono::seconds(12);
constexpr auto kRetryPause = std::chrono::milliseconds(120);

// Only the ends are trimmed, both for the emptiness test and for the phrase that is stored, so a
// padded phrase is stored without its surrounding blanks and line breaks.
std::string trimmed_phrase(const SeedRecoverRequest& request) {
  return std::string(util::trim(request.seed_phrase.reveal()));
}

using Fetch = std::function<std::expected<std::uint64_t, std::string>(const solana::Pubkey&)>;
using Pause = std::function<void(std::chrono::milliseconds)>;

// Balance requests on blocking-pool threads, one task an index, each asked once more after a
// pause when it fails. The tasks hold a public key and their result, nothing secret. The
// destructor waits for every task, so nothing the scan handed in is used after it returns.
class BalanceRequests {
 public:
  // Each posted task holds its own copy of this shared_ptr, so a running task keeps the mutex, map
  // and callbacks alive whatever becomes of this object.
  BalanceRequests(Fetch fetch, Pause pause) : state_(std::make_shared<State>()) {
    state_->fetch = std::move(fetch);
    state_->pause = std::move(pause);
  }
  BalanceRequests(const BalanceRequests&) = delete;
  BalanceRequests& operator=(const BalanceRequests&) = delete;
  ~BalanceRequests() {
    std::unique_lock lock(state_->mutex);
    // Waits on `running`, not on `done`: results never taken, as when the scan returns early,
    // still count as finished here.
    state_->changed.wait(lock, [&] { return state_->running == 0; });
  }

  void ask(std::uint32_t index, const solana::Pubkey& key) {
    {
      std::lock_guard lock(state_->mutex);
      // Counted before posting, so the destructor also waits for a task that has not started yet.
      ++state_->running;
    }
    auto task = [state = state_, index, key] { State::run(*state, index, key); };
    try {
      runtime::post_blocking(task);
    } catch (const std::system_error&) {
      // No thread to be had: asked here, one at a time.
      task();
    }
  }

  // The balance at `index`, once its task is done; nothing when both tries failed.
  std::optional<std::uint64_t> take(std::uint32_t index) {
    std::unique_lock lock(state_->mutex);
    // Blocks until the task for `index` writes its slot, so the index must have been asked before
    // it is taken.
    state_->changed.wait(lock, [&] { return state_->done.contains(index); });
    const auto lamports = state_->done[index];
    // Erased once taken, so the map only holds results the scan has not reached yet.
    state_->done.erase(index);
    return lamports;
  }

 private:
  struct State {
    Fetch fetch;
    Pause pause;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint32_t, std::optional<std::uint64_t>> done;
    std::size_t running = 0;

    static void run(State& s, std::uint32_t index, const solana::Pubkey& key) {
      std::optional<std::uint64_t> lamports;
      try {
        // fetch runs without the lock, so every posted request proceeds at once; only the result
        // write below is serialized.
        auto got = s.fetch(key);
        if (!got) {
          // One pause and one second try. A second failure leaves lamports empty, which take
          // reports as nothing.
          s.pause(kRetryPause);
          got = s.fetch(key);
        }
        // The client's own text is dropped on purpose.
        if (got) lamports = *got;
      } catch (...) {
        // Counts as a failed request.
      }
      std::lock_guard lock(s.mutex);
      s.done[index] = lamports;
      --s.running;
      // notify_all because take, waiting for one index, and the destructor, waiting for running to
      // reach zero, sleep on the same condition variable.
      s.changed.notify_all();
    }
  };
  std::shared_ptr<State> state_;
};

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
  // Absent limits take the defaults, but an explicit 0 is kept. With max 0 the loop never runs;
  // with gap 0 the first progress record is sent and the scan stops.
  const std::uint32_t max = request.max_accounts.value_or(kDefaultMaxAccounts);
  const std::uint32_t gap = request.gap_limit.value_or(kDefaultGapLimit);

  // Injected clock and sleep replace the real ones when set, so a test can move time forward from
  // inside a request.
  const auto now = env.now ? env.now : [] { return std::chrono::steady_clock::now(); };
  const auto sleep = env.sleep ? env.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  const auto start = now();

  auto get_balance = env.get_balance;
  if (!get_balance) {
    // One client per scan, shared by every copy of the function the pool tasks hold. Its error is
    // turned into text only to fit the Fetch signature.
    auto client = std::make_shared<solana::RpcClient>(env.rpc_client());
    get_balance = [client](const solana::Pubkey& key) -> std::expected<std::uint64_t, std::string> {
      auto lamports = client->get_balance(key);
      if (!lamports) return std::unexpected(lamports.error().text());
      return *lamports;
    };
  }

  // Stretched at the first index that needs it and wiped on return; every index derives from it.
  // The keypairs of the indexes asked for and not yet taken stay here, on this thread.
  std::optional<crypto::SolanaKeyChain> chain;
  std::map<std::uint32_t, solana::Keypair> keys;
  // The first index whose key could not be derived, and why; nothing is asked from there on.
  std::optional<std::pair<std::uint32_t, std::string>> underivable;
  // At least one: with 0, reached would equal i, index i would never be asked, and take(i) would
  // wait forever.
  const std::uint32_t in_flight = std::max<std::uint32_t>(env.in_flight, 1);
  BalanceRequests requests(get_balance, sleep);
  std::uint32_t next_ask = 0;
  std::vector<WalletInsert> found;
  std::uint32_t empties = 0;
  const OperationFrame progress(app, kSeedImportProgress);
  for (std::uint32_t i = 0; max > 0;) {
    // Sent before anything is decided, so a pass that ends the scan by the gap, the budget or an
    // unreadable phrase still reports. The pass reaching max breaks at the loop's end and sends
    // none.
    progress.send(json::Json(SeedImportProgress{i, max, static_cast<std::uint64_t>(found.size())}));
    // Tested before the budget, so a scan closed by the gap after 12 s still succeeds. Past this
    // line empties < gap, so gap - empties below is at least 1.
    if (empties >= gap) break;
    // Exactly 12 s still passes.
    if (now() - start > kBudget) return std::unexpected(std::string("seed scan exceeded global budget"));

    if (!chain) {
      // Built on the first pass only, after its progress record: an unreadable phrase fails here
      // with the mnemonic reader's message, before any request.
      HALVEK_TRY(seed, crypto::hd_seed(phrase.reveal()));
      HALVEK_TRY(made, crypto::SolanaKeyChain::from_seed(seed));
      chain = std::move(made);
    }
    // Every index up to where `gap` empties in a row from here would end the scan is scanned
    // whatever the balances: those are asked now, a few at a time.
    const std::uint64_t reached = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(i) + (gap - empties), static_cast<std::uint64_t>(i) + in_flight, max});
    // Example with gap 5, in_flight 10, max 60, only index 0 funded: at i = 0 reached is min(5,
    // 10, 60) = 5, so 0 to 4 are asked; at i = 1 it is 6 and only 5 is new. After that it stays 6
    // as empties grows, so index 6 is never asked.
    while (!underivable && next_ask < reached) {
      auto keypair = chain->keypair(next_ask);
      if (!keypair) {
        // Recorded, not returned: the indexes below it were asked already and are still taken in
        // order. The failure is answered only when the scan reaches this index.
        underivable.emplace(next_ask, keypair.error());
        break;
      }
      const solana::Pubkey address = keypair->pubkey();
      keys.emplace(next_ask, std::move(*keypair));
      requests.ask(next_ask, address);
      ++next_ask;
    }
    if (underivable && underivable->first == i) return std::unexpected(underivable->second);

    const auto lamports = requests.take(i);
    auto key = keys.extract(i);
    if (!lamports) {
      // This second pause follows the one between the two tries, so a failed index costs two
      // pauses of 120 ms. Every wallet found so far is dropped.
      sleep(kRetryPause);
      return std::unexpected(std::string("rpc get_balance failed"));
    }
    if (*lamports > 0) {
      const solana::Keypair& keypair = key.mapped();
      // i is the derivation index, so the path records where the key came from. The wallet id is
      // taken here, on the scanning thread, in index order.
      found.push_back(WalletInsert{env.new_id(), keypair.pubkey().to_base58(), keypair.to_base58(),
                                   crypto::solana_derivation_path(i)});
      empties = 0;
    } else {
      ++empties;
    }
    ++i;
    // Checked after the increment: with max 3 the records are for 0, 1 and 2, and none for 3.
    if (i == max) break;
  }
  // A scan that ends with nothing funded fails, whether max, gap or max 0 ended it, so the persist
  // never writes an empty box.
  if (found.empty()) return std::unexpected(std::string("no wallets found"));
  return found;
}

std::expected<std::string, WalletBoxError> persist_seed_import(sqlite::Connection& conn,
                                                               const SeedRecoverRequest& request,
                                                               const std::vector<WalletInsert>& found,
                                                               util::IdSource new_id) {
  // Both ids are taken before any wallet's vault id, which fixes the order in which new_id is
  // called.
  const std::string box_id = new_id();
  const std::string vault_id = new_id();
  const util::SecretString phrase(trimmed_phrase(request));
  // One transaction: the recovered box stands with its phrase and every wallet, or not at all.
  return conn.transaction([&]() -> std::expected<std::string, WalletBoxError> {
    // A failing box insert, such as a duplicate title, travels unchanged as the box's error and
    // rolls the transaction back.
    if (auto r = BoxDb::insert_box(conn, box_id, request.title, request.description); !r)
      return std::unexpected(r.error());
    HALVEK_TRY_VOID(BoxDb::insert_box_vault(conn, vault_id, box_id, phrase));
    std::size_t k = 0;
    for (const WalletInsert& w : found) {
      // k counts stored wallets from 1, not derivation indexes: funded indexes 0 and 3 become
      // "Recovered 1" and "Recovered 2".
      ++k;
      const wallet::Wallet row{
          w.id, box_id, w.public_key, wallet::WalletKeyScheme::SolanaEd25519, "Recovered " + std::to_string(k), ""};
      // The wallet statements fail only in the engine: its text, as the box's error.
      if (auto r = wallet::WalletDb::insert_with_vault_row(conn, row, new_id(), w.derivation_path, w.secret_key); !r)
        return std::unexpected(WalletBoxError(LibraryError{r.error().text()}));
    }
    return box_id;
  });
}

std::expected<std::optional<Box>, WalletBoxError> box_with_phrase(sqlite::Connection& conn,
                                                                  const util::SecretString& phrase) {
  const auto words = crypto::read_mnemonic(phrase.reveal());
  // A phrase that does not read matches no box, so a malformed or wrong-checksum phrase answers
  // none rather than an error.
  if (!words) return std::nullopt;
  return BoxDb::find_by_phrase(conn, [&](const util::SecretString& stored) {
    const auto theirs = crypto::read_mnemonic(stored.reveal());
    // A stored text that does not read never matches. sodium_memcmp takes a time independent of
    // where the bytes differ.
    return theirs && theirs->size() == words->size() &&
           sodium_memcmp(theirs->reveal().data(), words->reveal().data(), words->size()) == 0;
  });
}

std::expected<SeedImportResult, WalletBoxError> import_from_seed(const std::shared_ptr<sqlite::Connection>& conn,
                                                                 std::shared_ptr<AppHandle> app,
                                                                 const SeedRecoverRequest& request, ScanEnv env) {
  // Copied here because env moves into the scan's task and the persist still needs it.
  const util::IdSource new_id = env.new_id;
  // The request and env are captured by value, so the scan's thread owns its copies. join blocks
  // the caller until the scan ends.
  auto joined = runtime::spawn_blocking([request, app = std::move(app), env = std::move(env)] {
                  return scan_wallets_from_seed(request, app.get(), env);
                }).join();
  // A join error means the task itself did not complete. An inner error is the scan's own text,
  // carried as a CipherError.
  if (!joined) return std::unexpected(WalletBoxError::join(joined.error().text));
  if (!*joined) return std::unexpected(WalletBoxError(CipherError::other(joined->error())));
  const std::vector<WalletInsert>& found = **joined;
  // Runs on the caller's thread once the scan has succeeded; a failed scan writes nothing.
  HALVEK_TRY(box_id, persist_seed_import(*conn, request, found, new_id));
  return SeedImportResult{std::move(box_id), static_cast<std::uint64_t>(found.size())};
}

}  // namespace halvek::box
