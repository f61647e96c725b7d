// Network paths where the user waits, each against its named baseline in the same run (medians):
//
//  seed scan   scan_wallets_from_seed over 60 funded indexes against a loopback JSON-RPC peer, in
//              CPU time of the scanning thread, against the RPC client alone sending the same 60
//              getBalance requests. Target <= 1.3x.
//  keep-alive  60 sequential POSTs through http::Client to a local TLS peer (a fresh peer per run),
//              wall time, against one reused libcurl handle doing the same. Target <= 1.2x and one
//              handshake per run. A fresh handle per request is shown for comparison.
//
//   halvek_bench_net [runs]
#include <curl/curl.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../timing.hpp"
#include "domains/box/seed_import.hpp"
#include "domains/crypto/derivation.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/solana/rpc_client.hpp"
#include "support/tls_cert.hpp"

using namespace halvek;
using namespace std::chrono_literals;

namespace {

using halvek::bench::median;
using halvek::bench::wall_ms;

constexpr int kAccounts = 60;
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_net: %s\n", what.c_str());
  std::exit(1);
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double cpu_ms(const std::function<void()>& fn) {
  const double start = thread_cpu_ms();
  fn();
  return thread_cpu_ms() - start;
}

// A loopback peer that keeps connections open; every POST answers a funded getBalance.
class Peer {
 public:
  explicit Peer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    server_->set_keep_alive_max_count(100000);
    server_->set_tcp_nodelay(true);  // else each answer waits out the client's delayed ACK
    // Long enough for back-to-back requests; stopping waits this long for a connection kept open.
    server_->set_keep_alive_timeout(1);
    server_->Post(".*", [](const httplib::Request& req, httplib::Response& res) {
      auto body = json::parse(req.body);
      json::Json out = {{"jsonrpc", "2.0"},
                        {"id", body && body->contains("id") ? (*body)["id"] : json::Json(1)},
                        {"result", {{"context", {{"slot", 1}}}, {"value", 1000}}}};
      res.set_content(json::dump(out), "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Peer() {
    server_->stop();
    thread_.join();
  }
  std::string url(const char* scheme, const char* host) const {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port_) + "/";
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

std::unique_ptr<httplib::SSLServer> tls_server(const testing::TestPki& pki, SSL_CTX** ctx) {
  auto bio = [](const std::string& text) {
    return std::unique_ptr<BIO, decltype(&BIO_free)>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                     &BIO_free);
  };
  X509* cert = PEM_read_bio_X509(bio(pki.leaf_cert_pem).get(), nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio(pki.leaf_key_pem).get(), nullptr, nullptr, nullptr);
  if (cert == nullptr || key == nullptr) die("test certificate");
  auto server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!server->is_valid()) die("TLS server");
  *ctx = server->ssl_context();
  return server;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void curl_post(CURL* h, const std::string& url, const std::string& ca, const std::string& body) {
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // as http::Client asks: the same answers
  curl_easy_setopt(h, CURLOPT_USERAGENT, "halvek");
  if (curl_easy_perform(h) != CURLE_OK) die("libcurl request failed");
  curl_slist_free_all(headers);
}

void seed_scan(int runs) {
  Peer peer(std::make_unique<httplib::Server>());
  const solana::RpcClient client(peer.url("http", "127.0.0.1"));
  std::vector<solana::Pubkey> addresses;
  for (int i = 0; i < kAccounts; ++i) {
    auto w = crypto::derive_hd_wallet(kPhrase, static_cast<std::uint32_t>(i));
    if (!w) die(w.error());
    addresses.push_back(*solana::Pubkey::parse(w->public_key));
  }
  box::SeedRecoverRequest request;
  request.seed_phrase = util::SecretString(kPhrase);
  request.max_accounts = kAccounts;
  box::ScanEnv env;
  // One at a time: the scanning thread's CPU then covers its requests, as the baseline's does.
  env.in_flight = 1;
  env.get_balance = [&client](const solana::Pubkey& key) -> std::expected<std::uint64_t, std::string> {
    auto lamports = client.get_balance(key);
    if (!lamports) return std::unexpected(lamports.error().text());
    return *lamports;
  };

  std::vector<double> scan, requests, stretch_each;
  for (int r = 0; r < runs + 1; ++r) {
    const double s = cpu_ms([&] {
      auto found = box::scan_wallets_from_seed(request, nullptr, env);
      if (!found || found->size() != kAccounts) die("scan failed");
    });
    const double q = cpu_ms([&] {
      for (const auto& a : addresses)
        if (!client.get_balance(a)) die("getBalance failed");
    });
    if (r == 0) continue;  // warm-up
    scan.push_back(s);
    requests.push_back(q);
  }
  // Apart from the runs above: 80 ms of hashing between them would warm the core up for the scan.
  for (int r = 0; r < 3; ++r)
    stretch_each.push_back(cpu_ms([&] {
      for (int i = 0; i < kAccounts; ++i)
        if (!crypto::derive_hd_wallet(kPhrase, static_cast<std::uint32_t>(i))) die("derive failed");
    }));
  const double ratio = median(scan) / median(requests);
  std::printf("seed scan, %d indexes (thread CPU)            %8.2f ms\n", kAccounts, median(scan));
  std::printf("  baseline: the RPC client's %d getBalance     %8.2f ms   ratio %.2fx (target <= 1.3x)\n", kAccounts,
              median(requests), ratio);
  std::printf("  for comparison: stretching the phrase per index %8.2f ms of derivation alone\n", median(stretch_each));
}

void keep_alive(int runs) {
  const auto pki = testing::make_test_pki({"DNS:localhost", "IP:127.0.0.1"});
  const auto ca =
      (std::filesystem::temp_directory_path() / ("halvek-bench-ca-" + std::to_string(getpid()) + ".pem")).string();
  std::ofstream(ca) << pki.ca_cert_pem;
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"getHealth"})";

  struct Run {
    double ms;
    long handshakes;
  };
  // Each run gets a peer of its own, so its first request finds no open connection.
  auto measure = [&](const std::function<void(const std::string&)>& send) {
    SSL_CTX* ctx = nullptr;
    Peer peer(tls_server(pki, &ctx));
    const std::string url = peer.url("https", "localhost");
    const double ms = wall_ms([&] {
      for (int i = 0; i < kAccounts; ++i) send(url);
    });
    return Run{ms, SSL_CTX_sess_accept(ctx)};
  };

  std::vector<double> ours, reused, fresh;
  long ours_hs = 0, reused_hs = 0, fresh_hs = 0;
  for (int r = 0; r < runs + 1; ++r) {
    const http::Client client(http::ClientOptions{.ca_file = ca});
    const Run a = measure([&](const std::string& url) {
      auto res = client.post_json(url, body);
      if (!res || !res->ok()) die("http::Client request failed");
    });
    CURL* h = curl_easy_init();
    const Run b = measure([&](const std::string& url) { curl_post(h, url, ca, body); });
    curl_easy_cleanup(h);
    const Run c = measure([&](const std::string& url) {
      CURL* each = curl_easy_init();
      curl_post(each, url, ca, body);
      curl_easy_cleanup(each);
    });
    if (r == 0) continue;
    ours.push_back(a.ms);
    reused.push_back(b.ms);
    fresh.push_back(c.ms);
    ours_hs = std::max(ours_hs, a.handshakes);
    reused_hs = std::max(reused_hs, b.handshakes);
    fresh_hs = std::max(fresh_hs, c.handshakes);
  }
  std::filesystem::remove(ca);
  std::printf("%d HTTPS requests, http::Client              %8.2f ms   %ld handshake(s)\n", kAccounts, median(ours),
              ours_hs);
  std::printf(
      "  baseline: one reused libcurl handle          %8.2f ms   %ld handshake(s)   ratio %.2fx (target <= 1.2x)\n",
      median(reused), reused_hs, median(ours) / median(reused));
  std::printf("  for comparison: a fresh handle per request  %8.2f ms   %ld handshake(s)\n", median(fresh), fresh_hs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  seed_scan(runs);
  keep_alive(runs);
  return 0;
}
