// The wallet list's balances: 1,000 get_sol_balance_cmd invocations handed over one after the
// other, as the window's dispatcher hands over the cards' calls, against a loopback JSON-RPC
// endpoint that answers getBalance at once, through a loopback proxy that holds every chunk from
// client to endpoint for the given delay (one added round trip per request): 0 and 100 ms.
// Prints the time until every call has answered (the first round, on new connections, and the
// median of the rounds after it), the requests the endpoint saw and the TCP connections the
// proxy accepted; against @solana/web3.js asking the same balances all at once through the same
// proxy, and one request's round trip (a single balance query on a kept connection). Target:
// every balance within 3 s at 100 ms.
//
//   halvek_bench_balances [runs]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../delay_proxy.hpp"
#include "../timing.hpp"
#include "lib/command.hpp"
#include "platform/json/json.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"
#include "support/node_process.hpp"

using namespace halvek;
using namespace std::chrono_literals;

namespace {

using halvek::bench::DelayProxy;
using halvek::bench::fail;
using halvek::bench::max_of;
using halvek::bench::median;
using halvek::bench::min_of;
using halvek::bench::wall_ms;

constexpr std::size_t kCalls = 1000;

// getBalance of the keys it was given, answered at once; counts the requests.
class Endpoint {
 public:
  explicit Endpoint(std::map<std::string, std::uint64_t> lamports) : lamports_(std::move(lamports)) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(1100); };
    server_.set_tcp_nodelay(true);  // else every answer waits out a delayed acknowledgement
    server_.set_keep_alive_timeout(60);
    server_.set_keep_alive_max_count(1000000);
    server_.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      auto body = json::parse(req.body);
      if (!body || !(*body)["params"][0].is_string()) fail("endpoint: not a balance query: " + req.body);
      const auto it = lamports_.find((*body)["params"][0].get<std::string>());
      if (it == lamports_.end()) fail("endpoint: an unknown key");
      const json::Json result = {{"context", {{"slot", 1}}}, {"value", it->second}};
      res.set_content(json::dump(json::Json{{"jsonrpc", "2.0"}, {"result", result}, {"id", (*body)["id"]}}),
                      "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Endpoint() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::size_t requests() const { return requests_.load(); }

 private:
  const std::map<std::string, std::uint64_t> lamports_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<std::size_t> requests_{0};
};

struct Round {
  double ms = 0;
  std::size_t requests = 0, connections = 0;
};

// Every key's balance through the real table, handed over from this thread one after the other.
Round halvek_round(const std::vector<std::string>& keys, const std::map<std::string, std::uint64_t>& lamports,
                   const Endpoint& endpoint, const DelayProxy& proxy) {
  const std::size_t requests = endpoint.requests(), connections = proxy.connections();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t answered = 0;
  std::vector<Answer> answers(keys.size());
  Round round;
  round.ms = wall_ms([&] {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Invocation inv;
      inv.name = "get_sol_balance_cmd";
      inv.args = json::Json{{"pubkey", keys[i]}};
      inv.respond = [&, i](Answer a) {
        std::lock_guard lock(mutex);
        answers[i] = std::move(a);
        ++answered;
        changed.notify_all();
      };
      if (!deliver_invocation_in(command_table(), std::move(inv))) fail("get_sol_balance_cmd is not in the table");
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return answered == keys.size(); });
  });
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!answers[i]) fail("balance query failed: " + answers[i].error());
    if (answers[i]->get<double>() != static_cast<double>(lamports.at(keys[i])) / 1e9) fail("a wrong balance");
  }
  round.requests = endpoint.requests() - requests;
  round.connections = proxy.connections() - connections;
  return round;
}

struct Web3Times {
  double first;
  std::vector<double> later;
  std::size_t connections, retried;
};

Web3Times web3(const DelayProxy& proxy, const std::vector<std::string>& keys, int runs) {
  const std::size_t connections = proxy.connections();
  json::Json work = {{"keys", keys}, {"runs", runs}};
  auto run = testing::run_node("../../bench/balances/web3_balances.mjs", {proxy.url()}, json::dump(work));
  if (!run || run->exit_code != 0) fail("web3.js baseline failed: " + (run ? run->out : run.error()));
  auto out = json::parse(run->out);
  if (!out) fail("web3.js baseline output: " + run->out);
  return {(*out)["first"].get<double>(), (*out)["times"].get<std::vector<double>>(), proxy.connections() - connections,
          (*out)["retried"].get<std::size_t>()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!testing::peers_installed()) fail("tests/peers/node_modules is missing (npm ci in tests/peers)");
  std::vector<std::string> keys;
  std::map<std::string, std::uint64_t> lamports;
  for (std::size_t i = 0; i < kCalls; ++i) {
    keys.push_back(solana::Keypair::generate().pubkey().to_base58());
    lamports[keys.back()] = 1'000'000 + i;
  }
  Endpoint endpoint(lamports);

  std::printf("%zu balance queries, %zu threads per immediate command; %d runs (medians)\n", kCalls, kImmediateWidth,
              runs);
  for (const auto delay : {0ms, 100ms}) {
    DelayProxy proxy(endpoint.port(), delay);
    session::set_rpc_url(proxy.url());

    const Round first = halvek_round(keys, lamports, endpoint, proxy);
    std::vector<double> later;
    std::size_t later_connections = 0;
    for (int r = 0; r < runs; ++r) {
      const Round round = halvek_round(keys, lamports, endpoint, proxy);
      if (round.requests != kCalls) fail("requests per round: " + std::to_string(round.requests));
      later.push_back(round.ms);
      later_connections += round.connections;
    }
    std::vector<double> trips;
    const auto client = session::rpc_client();
    const auto key = solana::Pubkey::parse(keys[0]).value();
    for (int r = 0; r <= 2 * runs; ++r) {
      const double ms = wall_ms([&] {
        if (!client.get_balance(key)) fail("a lone balance query failed");
      });
      if (r > 0) trips.push_back(ms);  // the first may open a connection
    }
    const Web3Times base = web3(proxy, keys, runs);

    std::printf("\nadded round trip %lld ms\n", static_cast<long long>(delay.count()));
    std::printf("get_sol_balance_cmd x%zu, first round        %9.1f ms   %zu requests, %zu connections%s\n", kCalls,
                first.ms, first.requests, first.connections, delay == 100ms ? " (target <= 3000 ms)" : "");
    std::printf("  baseline: web3.js all at once, first round %9.1f ms   ratio %.2fx\n", base.first,
                first.ms / base.first);
    std::printf("get_sol_balance_cmd x%zu, later rounds       %9.1f ms   %zu new connections in %d rounds\n", kCalls,
                median(later), later_connections, runs);
    std::printf("  min / median / max                          %.1f / %.1f / %.1f ms\n", min_of(later), median(later),
                max_of(later));
    std::printf("  baseline: web3.js all at once, later rounds%9.1f ms   ratio %.2fx   (%zu connections in all)\n",
                median(base.later), median(later) / median(base.later), base.connections);
    std::printf("  baseline min / median / max                 %.1f / %.1f / %.1f ms   (%zu rounds run again)\n",
                min_of(base.later), median(base.later), max_of(base.later), base.retried);
    std::printf("  baseline: one request's round trip          %9.2f ms   ratio %.1fx\n", median(trips),
                median(later) / median(trips));
  }
  session::logout();
  return 0;
}
