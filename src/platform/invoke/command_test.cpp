// Invocations handed over as the shell delivers them, one after the other from one thread:
// balance queries of a whole page at once against a loopback endpoint.
#include "platform/invoke/command.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/command.hpp"
#include "platform/json/writer.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/solana/keypair.hpp"
#include "session/session.hpp"

namespace halvek {
namespace {

using namespace std::chrono_literals;

// A JSON-RPC endpoint on 127.0.0.1 that answers each request with `reply(key asked, response)`
// and counts its connections and the requests in flight at once. With `gate_at`, the first
// requests are held until that many are in flight together.
class BalancePeer {
 public:
  // The answer's "id" is the request's own; the reply writes the rest.
  using Reply = std::function<void(const std::string& key, const Json& id, httplib::Response&)>;

  explicit BalancePeer(Reply reply, std::size_t gate_at = 0) : reply_(std::move(reply)), gate_at_(gate_at) {
    // A worker per kept connection, so no request waits for another connection to close.
    server_.new_task_queue = [] { return new httplib::ThreadPool(2 * kImmediateWidth + 8); };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_timeout(2);
    server_.set_keep_alive_max_count(100000);
    server_.Post("/", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~BalancePeer() {
    open_gate();
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      gate_open_ = true;
    }
    changed_.notify_all();
  }
  // Waits until `n` requests are held at the gate together; false when the bound passes first.
  bool wait_held(std::size_t n, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return in_flight_ >= n; });
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return ports_.size();
  }
  std::size_t most_in_flight() const {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    const auto body = json::parse(req.body);
    const std::string key = body && (*body)["params"][0].is_string() ? (*body)["params"][0].get<std::string>() : "";
    {
      std::unique_lock lock(mutex_);
      ++requests_;
      ports_.insert(req.remote_port);
      most_ = std::max(most_, ++in_flight_);
      if (in_flight_ >= gate_at_) gate_open_ = true;
      changed_.notify_all();
      // The bound only turns a gate that never opens into a failed count, not a hang.
      changed_.wait_for(lock, 60s, [this] { return gate_open_; });
    }
    reply_(key, body ? (*body)["id"] : Json(), res);
    std::lock_guard lock(mutex_);
    --in_flight_;
  }

  Reply reply_;
  const std::size_t gate_at_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool gate_open_ = false;
  std::size_t requests_ = 0, in_flight_ = 0, most_ = 0;
  std::set<int> ports_;
};

// A loopback port nothing listens on.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Balance queries for `keys`, handed over one after the other as the shell's dispatcher does;
// each key's answers, once they have all come.
class Balances {
 public:
  explicit Balances(const std::vector<std::string>& keys) : answers_(keys.size()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Invocation inv;
      inv.name = "get_sol_balance_cmd";
      inv.args = Json{{"pubkey", keys[i]}};
      inv.respond = [this, i](Answer a) {
        std::lock_guard lock(mutex_);
        answers_[i].push_back(std::move(a));
        ++answered_;
        changed_.notify_all();
      };
      EXPECT_TRUE(deliver_invocation_in(command_table(), std::move(inv)));
    }
  }
  std::size_t answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  // Every call's answers; the bound only keeps a lost answer from hanging the test.
  std::vector<std::vector<Answer>> wait() {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 120s, [this] { return answered_ >= answers_.size(); }))
        << answered_ << " of " << answers_.size() << " answered";
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<Answer>> answers_;
  std::size_t answered_ = 0;
};

std::vector<std::string> new_keys(std::size_t n) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back(solana::Keypair::generate().pubkey().to_base58());
  return keys;
}

class ImmediateDelivery : public ::testing::Test {
 protected:
  void TearDown() override { session::logout(); }
};

// More queries than the lane has threads: they run on exactly that many threads at once, over
// no more kept connections than that, and each caller gets its own balance.
TEST_F(ImmediateDelivery, ManyBalanceQueriesShareKeptConnectionsOnBoundedThreads) {
  constexpr std::size_t kCalls = 5 * kImmediateWidth;
  const auto keys = new_keys(kCalls);
  std::map<std::string, std::uint64_t> lamports;
  for (std::size_t i = 0; i < kCalls; ++i) lamports[keys[i]] = 1'000'000 + i;
  BalancePeer peer(
      [&lamports](const std::string& key, const Json& id, httplib::Response& res) {
        const Json result = {{"context", {{"slot", 1}}}, {"value", lamports.at(key)}};
        res.set_content(json::dump(Json{{"jsonrpc", "2.0"}, {"result", result}, {"id", id}}), "application/json");
      },
      kImmediateWidth);
  session::set_rpc_url(peer.url());

  Balances calls(keys);
  EXPECT_EQ(runtime::lane_threads("get_sol_balance_cmd " + peer.url()), kImmediateWidth);
  const auto answers = calls.wait();
  for (std::size_t i = 0; i < kCalls; ++i) {
    ASSERT_EQ(answers[i].size(), 1u) << i;
    ASSERT_TRUE(answers[i][0]) << answers[i][0].error();
    EXPECT_EQ(answers[i][0]->get<double>(), static_cast<double>(lamports[keys[i]]) / 1e9);
  }
  EXPECT_EQ(peer.requests(), kCalls);
  EXPECT_EQ(peer.most_in_flight(), kImmediateWidth);
  EXPECT_LE(peer.connections(), kImmediateWidth);
}

// An endpoint that fails every query fails each caller on its own, with the text the query
// gets alone (naming the caller's own key where the endpoint's answer does).
TEST_F(ImmediateDelivery, AFailingEndpointGivesEachCallerItsOwnError) {
  struct Case {
    const char* what;
    BalancePeer::Reply reply;  // none: nothing listens
    bool names_key = false;
  };
  const Case cases[] = {
      {"an error naming the key",
       [](const std::string& key, const Json& id, httplib::Response& res) {
         const Json error = {{"code", -32602}, {"message", "Invalid param: " + key}};
         res.set_content(json::dump(Json{{"jsonrpc", "2.0"}, {"error", error}, {"id", id}}), "application/json");
       },
       true},
      {"a busy answer",
       [](const std::string&, const Json&, httplib::Response& res) {
         res.status = 503;
         res.set_content("busy", "text/plain");
       }},
      {"nothing listening", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<BalancePeer> peer;
    if (c.reply) peer.emplace(c.reply);
    session::set_rpc_url(peer ? peer->url() : "http://127.0.0.1:" + std::to_string(closed_port()) + "/");

    const auto keys = new_keys(2 * kImmediateWidth + 1);
    const auto alone = Balances({keys[0]}).wait();
    ASSERT_EQ(alone[0].size(), 1u);
    ASSERT_FALSE(alone[0][0]);
    const std::string text = alone[0][0].error();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find(keys[0]) != std::string::npos, c.names_key) << text;

    const std::vector<std::string> rest(keys.begin() + 1, keys.end());
    const auto answers = Balances(rest).wait();
    for (std::size_t i = 0; i < rest.size(); ++i) {
      ASSERT_EQ(answers[i].size(), 1u) << i;
      ASSERT_FALSE(answers[i][0]) << i;
      std::string expected = text;
      if (const auto at = text.find(keys[0]); at != std::string::npos) expected.replace(at, keys[0].size(), rest[i]);
      EXPECT_EQ(answers[i][0].error(), expected) << i;
    }
  }
}

// An endpoint that holds every query fills its lane; once the session uses another endpoint, a
// query goes to that one at once, while all those held are still unanswered.
TEST_F(ImmediateDelivery, AHungEndpointHoldsNoQueryAfterASwitch) {
  const auto answer_any = [](const std::string&, const Json& id, httplib::Response& res) {
    const Json result = {{"context", {{"slot", 1}}}, {"value", 5'000'000'000}};
    res.set_content(json::dump(Json{{"jsonrpc", "2.0"}, {"result", result}, {"id", id}}), "application/json");
  };
  BalancePeer hung(answer_any, /*gate_at=*/std::numeric_limits<std::size_t>::max());
  BalancePeer good(answer_any);
  session::set_rpc_url(hung.url());
  Balances held(new_keys(kImmediateWidth + 1));
  ASSERT_TRUE(hung.wait_held(kImmediateWidth, 60s));

  session::set_rpc_url(good.url());
  const auto answers = Balances(new_keys(1)).wait();
  ASSERT_EQ(answers[0].size(), 1u);
  ASSERT_TRUE(answers[0][0]) << answers[0][0].error();
  EXPECT_EQ(answers[0][0]->get<double>(), 5.0);
  EXPECT_EQ(held.answered(), 0u);
  EXPECT_EQ(good.requests(), 1u);

  hung.open_gate();
  for (const auto& a : held.wait()) EXPECT_EQ(a.size(), 1u);
}

TEST(WipeTexts, ZeroesEveryTextOfAnAnswerWrittenOrNot) {
  Json value = Json::array({"secret", Json{{"key", "phrase words"}}, json::written(R"(["already written"])"), 7});
  wipe_texts(value);
  const auto zeroed = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == 0; });
  };
  EXPECT_TRUE(zeroed(value[0].get_ref<const std::string&>()));
  EXPECT_TRUE(zeroed(value[1]["key"].get_ref<const std::string&>()));
  EXPECT_EQ(json::written_text(value[2]).size(), 19u);
  EXPECT_TRUE(zeroed(json::written_text(value[2])));
  EXPECT_EQ(value[3], 7);
}

}  // namespace
}  // namespace halvek
