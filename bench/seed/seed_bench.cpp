// Seed recovery over a slow link: scan_wallets_from_seed of a phrase with 55 funded indexes (60
// scanned, the default gap of 5) against a loopback JSON-RPC endpoint that answers getBalance at
// once, through a loopback proxy that holds every chunk from client to endpoint for the given
// delay (one added round trip per request): 50, 100 and 200 ms. Wall time of the whole scan
// (stretching, derivation, requests), against @solana/web3.js doing the usual parallel scan of the
// same phrase through the same proxy (the next `gap` indexes at once). The scan one index at a
// time is shown once per delay for comparison; over 12 s it fails with the budget's text.
//
//   halvek_bench_seed [runs]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../delay_proxy.hpp"
#include "../timing.hpp"
#include "domains/box/seed_import.hpp"
#include "domains/crypto/derivation.hpp"
#include "platform/json/json.hpp"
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

constexpr const char* kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
constexpr std::uint32_t kFunded = 55;
constexpr std::uint32_t kMax = 60;
constexpr std::uint32_t kGap = 5;

// getBalance from a table (0 for any other key), answered at once; counts the requests.
class Endpoint {
 public:
  explicit Endpoint(std::map<std::string, std::uint64_t> lamports) : lamports_(std::move(lamports)) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_tcp_nodelay(true);  // else every answer waits out a delayed acknowledgement
    server_.set_keep_alive_timeout(60);
    server_.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      auto body = json::parse(req.body);
      if (!body || !(*body)["params"][0].is_string()) fail("endpoint: not a balance query: " + req.body);
      const auto it = lamports_.find((*body)["params"][0].get<std::string>());
      const json::Json result = {{"context", {{"slot", 1}}}, {"value", it == lamports_.end() ? 0 : it->second}};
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

struct Scan {
  double ms = 0;
  std::string error;  // empty: every funded index found
};

Scan halvek_scan(const DelayProxy& proxy, std::uint32_t in_flight) {
  box::SeedRecoverRequest request;
  request.seed_phrase = util::SecretString(kPhrase);
  box::ScanEnv env;
  env.rpc_client = [url = proxy.url()] { return solana::RpcClient(url); };
  env.in_flight = in_flight;
  Scan scan;
  scan.ms = wall_ms([&] {
    auto found = box::scan_wallets_from_seed(request, nullptr, env);
    if (!found)
      scan.error = found.error();
    else if (found->size() != kFunded)
      scan.error = std::to_string(found->size()) + " wallets found";
  });
  return scan;
}

std::vector<double> web3(const DelayProxy& proxy, int runs) {
  json::Json work = {{"phrase", kPhrase}, {"max", kMax}, {"gap", kGap}, {"runs", runs}};
  auto run = testing::run_node("../../bench/seed/web3_seed.mjs", {proxy.url()}, json::dump(work));
  if (!run || run->exit_code != 0) fail("web3.js baseline failed: " + (run ? run->out : run.error()));
  auto out = json::parse(run->out);
  if (!out) fail("web3.js baseline output: " + run->out);
  if ((*out)["funded"].size() != kFunded) fail("web3.js baseline found " + std::to_string((*out)["funded"].size()));
  return (*out)["times"].get<std::vector<double>>();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!testing::peers_installed()) fail("tests/peers/node_modules is missing (npm ci in tests/peers)");
  std::map<std::string, std::uint64_t> lamports;
  for (std::uint32_t i = 0; i < kFunded; ++i) {
    auto w = crypto::derive_hd_wallet(kPhrase, i);
    if (!w) fail(w.error());
    lamports[w->public_key] = 1'000'000 + i;
  }
  Endpoint endpoint(lamports);
  std::printf("seed scan, %u funded of %u indexes, gap %u, %u requests in flight at most; %d runs\n", kFunded, kMax,
              kGap, box::kScanInFlight, runs);
  for (const auto delay : {50ms, 100ms, 200ms}) {
    DelayProxy proxy(endpoint.port(), delay);
    halvek_scan(proxy, box::kScanInFlight);  // warm-up: connections, caches
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      const std::size_t before = endpoint.requests();
      const Scan scan = halvek_scan(proxy, box::kScanInFlight);
      if (!scan.error.empty()) fail("scan failed: " + scan.error);
      if (endpoint.requests() - before != kMax) fail("requests: " + std::to_string(endpoint.requests() - before));
      times.push_back(scan.ms);
    }
    const std::vector<double> base = web3(proxy, runs + 1);
    const std::vector<double> base_later(base.begin() + 1, base.end());
    const Scan single = halvek_scan(proxy, 1);

    std::printf("\nadded round trip %lld ms\n", static_cast<long long>(delay.count()));
    std::printf("scan_wallets_from_seed                      %9.1f ms   min / median / max %.1f / %.1f / %.1f\n",
                median(times), min_of(times), median(times), max_of(times));
    std::printf("  baseline: web3.js, %u indexes at once      %9.1f ms   min / median / max %.1f / %.1f / %.1f\n", kGap,
                median(base_later), min_of(base_later), median(base_later), max_of(base_later));
    std::printf("  ratio (median)                             %9.2fx   (min %.2fx, max %.2fx)\n",
                median(times) / median(base_later), min_of(times) / min_of(base_later),
                max_of(times) / max_of(base_later));
    std::printf("  for comparison: one index at a time        %9.1f ms   %s\n", single.ms,
                single.error.empty() ? "all found" : single.error.c_str());
  }
  return 0;
}
