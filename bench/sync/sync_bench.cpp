// The two syncs over many wallets against @solana/web3.js reading the same, on the local VM
// (litesvm behind tests/peers/rpc-front.mjs), through a loopback proxy that holds every chunk
// from client to node for the given delay (one added round trip per request): 0, 50 and 100 ms,
// with 100 and 1,000 wallets. Prints min / median / max of each.
//
//  token accounts  sync_all_accounts over the wallets with 10 registered mints (2 of them
//                  Token-2022), each wallet holding one account of a classic and one of a
//                  Token-2022 mint, into a keyed database on disk; against web3.js reading both
//                  programs' accounts of every wallet, all at once. Target <= 1.5x.
//  SOL balances    wallet_sync_all_sol_balances over the same wallets; against web3.js
//                  getBalance of every wallet, all at once. Target <= 1.5x.
// web3.js one request at a time is shown for comparison with 100 wallets.
//
// Each sync runs its rounds on its own, so that work the node still holds from one (a read
// given up at its time limit) does not fall on the other's times.
//
//   halvek_bench_sync [runs] [both|accounts|balances]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../delay_proxy.hpp"
#include "../timing.hpp"
#include "domains/account/api.hpp"
#include "domains/mint/instructions.hpp"
#include "domains/wallet/api.hpp"
#include "platform/json/json.hpp"
#include "platform/solana/keypair.hpp"
#include "schema/schema.hpp"
#include "session/session.hpp"
#include "support/litesvm_peer.hpp"
#include "support/node_process.hpp"
#include "support/recording_app.hpp"
#include "support/token_fixtures.hpp"

using namespace halvek;
using namespace std::chrono_literals;

namespace {

using halvek::bench::DelayProxy;
using halvek::bench::fail;
using halvek::bench::max_of;
using halvek::bench::median;
using halvek::bench::min_of;
using halvek::bench::wall_ms;

constexpr int kWallets = 1000;  // on the chain; the database holds the first 100 or all
constexpr int kMints = 10;
constexpr int kToken2022Mints = 2;
constexpr int kAccountsPerWallet = 2;  // one classic, one Token-2022

void must(std::expected<std::uint64_t, sqlite::Error> r) {
  if (!r) fail(r.error().text);
}

int port_of(const std::string& url) {
  const auto colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1));
}

struct Chain {
  std::vector<std::string> owners;
  std::vector<std::string> mints;
};

Chain make_chain(testing::LiteSvmPeer& peer) {
  const auto authority = solana::Keypair::generate();
  peer.airdrop(authority.pubkey(), 1'000'000'000'000);
  Chain chain;
  std::vector<std::pair<solana::Pubkey, bool>> mints;
  for (int m = 0; m < kMints; ++m) {
    const bool is_2022 = m >= kMints - kToken2022Mints;
    mints.emplace_back(testing::create_test_mint(peer, authority, 6, std::nullopt, is_2022), is_2022);
    chain.mints.push_back(mints.back().first.to_base58());
  }
  for (int w = 0; w < kWallets; ++w) {
    const auto owner = solana::Keypair::generate().pubkey();
    chain.owners.push_back(owner.to_base58());
    std::vector<solana::Instruction> ixs;
    for (const int m : {w % (kMints - kToken2022Mints), kMints - kToken2022Mints + w % kToken2022Mints}) {
      const auto& [mint_key, is_2022] = mints[m];
      const auto& program = testing::token_program(is_2022);
      const auto ata = testing::ata_of(owner, mint_key, is_2022);
      ixs.push_back(mint::ix_create_ata_idem(authority.pubkey(), ata, owner, mint_key, program));
      ixs.push_back(mint::ix_mint_to(program, mint_key, ata, authority.pubkey(), 1000 + w));
    }
    testing::send_instructions(peer, ixs, authority);
  }
  return chain;
}

struct Web3Times {
  std::vector<double> accounts_parallel, balances_parallel;
  double accounts_sequential = 0, balances_sequential = 0;
  int retried = 0;
};

Web3Times web3(const std::string& url, const std::vector<std::string>& owners, int runs, bool sequential, bool accounts,
               bool balances) {
  json::Json work = {
      {"owners", owners}, {"runs", runs}, {"sequential", sequential}, {"accounts", accounts}, {"balances", balances}};
  auto run = testing::run_node("../../bench/sync/web3_sync.mjs", {url}, json::dump(work));
  if (!run || run->exit_code != 0) fail("web3.js baseline failed: " + (run ? run->out : run.error()));
  auto out = json::parse(run->out);
  if (!out) fail("web3.js baseline output: " + run->out);
  Web3Times t;
  if (accounts) t.accounts_parallel = (*out)["accounts_parallel"].get<std::vector<double>>();
  if (balances) t.balances_parallel = (*out)["balances_parallel"].get<std::vector<double>>();
  if (sequential && accounts) t.accounts_sequential = (*out)["accounts_sequential"].get<double>();
  if (sequential && balances) t.balances_sequential = (*out)["balances_sequential"].get<double>();
  t.retried = (*out)["retried"].get<int>();
  return t;
}

void line(const char* what, const std::vector<double>& ms, const std::vector<double>& base, const char* target) {
  std::printf("%-36s %9.1f ms   min / max %.1f / %.1f ms\n", what, median(ms), min_of(ms), max_of(ms));
  std::printf("  baseline: web3.js, all at once   %9.1f ms   min / max %.1f / %.1f ms   ratio %.2fx%s\n", median(base),
              min_of(base), max_of(base), median(ms) / median(base), target);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string which = argc > 2 ? argv[2] : "both";
  const bool do_accounts = which != "balances", do_balances = which != "accounts";
  if (!testing::peers_installed()) fail("tests/peers/node_modules is missing (npm ci in tests/peers)");
  testing::LiteSvmPeer peer;
  if (!peer.ok()) fail("litesvm peer: " + peer.error());
  const Chain chain = make_chain(peer);

  // A keyed database on disk, as an unseal leaves it.
  testing::TempDir dir;
  auto conn = sqlite::Connection::open((dir.path() / "bench.db").string(), util::SecretString("bench-key"));
  if (!conn) fail(conn.error().text);
  if (auto r = schema::full_schema(**conn); !r) fail(r.error().text);
  if (auto r = schema::ensure_lookup_indexes(**conn); !r) fail(r.error().text);
  must((*conn)->execute("INSERT INTO boxes (id, title) VALUES ('box', 'bench')"));
  for (int m = 0; m < kMints; ++m)
    must((*conn)->execute("INSERT INTO mints (id, symbol, address, decimals) VALUES (?1, ?2, ?3, 6)",
                          {"m" + std::to_string(m), "TOK" + std::to_string(m), chain.mints[m]}));
  session::set_db_conn(*conn);

  std::printf("%d registered mints, %d token accounts a wallet; %d runs each\n", kMints, kAccountsPerWallet, runs);
  for (const int wallets : {100, kWallets}) {
    must((*conn)->execute("DELETE FROM wallets;"));
    for (int w = 0; w < wallets; ++w)
      must((*conn)->execute("INSERT INTO wallets (id, box_id, public_key, title) VALUES (?1, 'box', ?2, ?1)",
                            {"wallet " + std::to_string(w), chain.owners[w]}));
    const std::vector<std::string> owners(chain.owners.begin(), chain.owners.begin() + wallets);
    for (const auto delay : {0ms, 50ms, 100ms}) {
      DelayProxy proxy(port_of(peer.url()), delay);
      session::set_rpc_url(proxy.url());
      const bool sequential = wallets <= 100;
      const Web3Times base = web3(proxy.url(), owners, runs, sequential, do_accounts, do_balances);

      std::vector<double> accounts, balances;
      for (int r = 0; do_accounts && r <= runs; ++r) {  // the first run warms connections and caches
        const double a = wall_ms([] {
          if (auto s = account::AccountManager::sync_all_wallet_accounts_to_db(account::command_env()); !s)
            fail(s.error().text());
        });
        if (r > 0) accounts.push_back(a);
      }
      for (int r = 0; do_balances && r <= runs; ++r) {
        const double b = wall_ms([&] {
          if (auto s = wallet::sync_all_wallet_sol_balances_to_db(wallet::command_env(), *conn); !s)
            fail(s.error().text());
        });
        if (r > 0) balances.push_back(b);
      }
      std::printf("\n%d wallets, added round trip %lld ms%s\n", wallets, static_cast<long long>(delay.count()),
                  base.retried > 0 ? (" (baseline runs run again: " + std::to_string(base.retried) + ")").c_str() : "");
      if (do_accounts) {
        line("sync_all_accounts", accounts, base.accounts_parallel, " (target <= 1.5x)");
        if (sequential)
          std::printf("  for comparison: web3.js one request at a time %9.1f ms\n", base.accounts_sequential);
      }
      if (do_balances) {
        line("wallet_sync_all_sol_balances", balances, base.balances_parallel, " (target <= 1.5x)");
        if (sequential)
          std::printf("  for comparison: web3.js one request at a time %9.1f ms\n", base.balances_sequential);
      }
      std::fflush(stdout);
    }
  }
  session::logout();
  return 0;
}
