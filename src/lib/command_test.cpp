/*
 * Tests the command layer: which table entries run in `Immediate` mode, exact-name lookup, the
 * thread a body runs on, and how a throwing body becomes one generic error answer. It also checks
 * the exact texts of argument errors, including repeated keys, which are judged from the raw
 * argument text, and that network commands that hang never hold up a database command. `invoke`
 * and `invoke_in` run a named command with optional JSON arguments and return `handled`, `answer`
 * and `answers`. An empty optional stands for a bytes payload. Some tests share state:
 * `g_body_thread`, and the session's database and RPC URL set through `TempDb` and
 * `session::set_rpc_url`.
 */
#include "lib/command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "session/session.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/temp_db.hpp"

namespace halvek {
namespace {

using testing::invoke;
using testing::invoke_in;

// Being `Immediate` and being in this set must match both ways. Adding an immediate command means
// adding its name here, and a listed name that becomes `Spawned` fails the test too.
const std::set<std::string> kImmediate = {"logout", "set_rpc_url_cmd", "get_sol_balance_cmd",
                                          "sol_fee_receiver_status"};

// The names and arguments are held to the interface's declaration in command_table_test.cpp.
TEST(CommandTable, OnlyTheSessionAndBalanceCommandsAreImmediate) {
  // Every entry needs a body, because dispatch calls `c.body` with no further check.
  for (const auto& c : command_table()) {
    EXPECT_EQ(c.mode == RunMode::Immediate, kImmediate.contains(std::string(c.name))) << c.name;
    EXPECT_NE(c.body, nullptr) << c.name;
  }
}

TEST(CommandTable, OnlyExactNamesSelectACommand) {
  // Each name differs from a real one only by case, surrounding whitespace, a trailing newline or
  // emptiness. Any normalising of names in `find_command` would make these match and fail the
  // test.
  for (const char* name : {"Logout", "logout ", " logout", "config_get\n", "", "nope", "LOGOUT"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
    // A name that matches nothing comes back unhandled from `invoke` as well. It is not answered
    // with an error.
    auto r = invoke(name, Json::object());
    EXPECT_FALSE(r.handled) << name;
  }
  // The message keeps the name as it was given, capital letters included.
  EXPECT_EQ(command_not_found("Logout"), "Command Logout not found");
}

// A table of our own shows where bodies run and that one answer always goes out.
std::thread::id g_body_thread;
// `record_thread` writes `g_body_thread`, and the tests read it only after `invoke_in` has
// returned.
Answer record_thread(CommandContext&) {
  g_body_thread = std::this_thread::get_id();
  return Json(nullptr);
}
// The test checks that the word in this message never reaches the answer.
Answer throws(CommandContext&) { throw std::runtime_error("secret words in here"); }
// Throws an `int` rather than a `std::exception`, so a catch-all path has to produce the answer.
Answer throws_unknown(CommandContext&) { throw 42; }
// `record_thread` appears once in each mode. The two throwing bodies cover a `std::exception` in
// `Spawned` mode and a non-standard throw in `Immediate` mode.
constexpr CommandSpec kTestTable[] = {
    {"now", RunMode::Immediate, record_thread},
    {"later", RunMode::Spawned, record_thread},
    {"throws", RunMode::Spawned, throws},
    {"throws_now", RunMode::Immediate, throws_unknown},
};

TEST(CommandTable, ImmediateRunsOnTheCallerAndSpawnedOnTheRuntime) {
  auto r = invoke_in(kTestTable, "now", Json::object());
  ASSERT_TRUE(r.handled);
  // An immediate body runs on the thread that called `invoke_in`.
  EXPECT_EQ(g_body_thread, std::this_thread::get_id());
  r = invoke_in(kTestTable, "later", Json::object());
  ASSERT_TRUE(r.handled);
  // A spawned body runs on some other thread, so the recorded id must differ from the caller's.
  EXPECT_NE(g_body_thread, std::this_thread::get_id());
}

TEST(CommandTable, AThrowingBodyStillAnswersOnceWithoutItsMessage) {
  for (const char* name : {"throws", "throws_now"}) {
    auto r = invoke_in(kTestTable, name, Json::object());
    ASSERT_TRUE(r.handled);
    // Exactly one answer, even though the body never returned one.
    EXPECT_EQ(r.answers, 1);
    ASSERT_FALSE(r.answer.has_value());
    // Only a fixed `Internal error: ` text goes out. The exception's own message must not.
    EXPECT_EQ(r.answer.error().find("secret"), std::string::npos);
    EXPECT_NE(r.answer.error().find("Internal error: "), std::string::npos);
  }
}

struct ArgCase {
  const char* command;
  // `nullptr` becomes an empty optional in the loop below, which `invoke` treats as a bytes
  // payload.
  const char* args;  // JSON text; nullptr = a bytes payload
  const char* want;  // the exact error text
};

// Every text has the form "invalid args `KEY` for command `CMD`: DETAIL". A non-object such as
// `[1]` counts as missing the key. Ranges are checked after the type: 256 is above the u8 maximum
// of 255, so it is an invalid value. "6" and 6.0 are type errors even though both look like 6.
// 18446744073709551616 is 2^64, one past the u64 range, so it parses as a float and is reported as
// a floating point type error. When several keys are missing, the first one read is named, for
// example `encryptionKey` before `cluster`.
TEST(CommandArgs, ErrorTextsNameTheFirstFailingKey) {
  const ArgCase cases[] = {
      {"config_get", "{}", "invalid args `key` for command `config_get`: command config_get missing required key key"},
      {"config_get", "[1]", "invalid args `key` for command `config_get`: command config_get missing required key key"},
      {"config_get", R"({"key":5})",
       "invalid args `key` for command `config_get`: invalid type: integer `5`, expected a string"},
      {"config_get", R"({"key":null})",
       "invalid args `key` for command `config_get`: invalid type: null, expected a string"},
      {"config_get", nullptr,
       "invalid args `key` for command `config_get`: command config_get expected a value for key key but the IPC call "
       "used a bytes payload"},
      {"db_init_with_encryption_key_cmd", "{}",
       "invalid args `encryptionKey` for command `db_init_with_encryption_key_cmd`: command "
       "db_init_with_encryption_key_cmd missing required key encryptionKey"},
      {"db_init_with_encryption_key_cmd", R"({"encryptionKey":"k"})",
       "invalid args `cluster` for command `db_init_with_encryption_key_cmd`: command db_init_with_encryption_key_cmd "
       "missing required key cluster"},
      {"config_set", R"({"key":"k"})",
       "invalid args `value` for command `config_set`: command config_set missing required key value"},
      {"mint_create", R"({"symbol":"S","address":"A","decimals":256})",
       "invalid args `decimals` for command `mint_create`: invalid value: integer `256`, expected u8"},
      {"mint_create", R"({"symbol":"S","address":"A","decimals":-1})",
       "invalid args `decimals` for command `mint_create`: invalid value: integer `-1`, expected u8"},
      {"mint_create", R"({"symbol":"S","address":"A","decimals":"6"})",
       "invalid args `decimals` for command `mint_create`: invalid type: string, expected u8"},
      {"mint_create", R"({"symbol":"S","address":"A","decimals":6.0})",
       "invalid args `decimals` for command `mint_create`: invalid type: floating point `6.0`, expected u8"},
      {"list_transactions", R"({"limit":-1})",
       "invalid args `limit` for command `list_transactions`: invalid value: integer `-1`, expected u32"},
      {"list_transactions", R"({"limit":4294967296})",
       "invalid args `limit` for command `list_transactions`: invalid value: integer `4294967296`, expected u32"},
      {"list_transactions", R"({"offset":"1"})",
       "invalid args `offset` for command `list_transactions`: invalid type: string, expected u32"},
      {"ultra_get_order", R"({"walletPubkey":"w","inputMint":"i","outputMint":"o","amount":1,"slippageBps":65536})",
       "invalid args `slippageBps` for command `ultra_get_order`: invalid value: integer `65536`, expected u16"},
      {"get_sol_to_usdc_quote_cmd", R"({"amountLamports":18446744073709551616})",
       "invalid args `amountLamports` for command `get_sol_to_usdc_quote_cmd`: invalid type: floating point "
       "`18446744073709551616.0`, expected u64"},
      {"transfer_sol_to_sol", R"({"senderWalletId":"s","recipientPubkey":"r","amountSol":"1"})",
       "invalid args `amountSol` for command `transfer_sol_to_sol`: invalid type: string, expected f64"},
      {"wallet_box_seed_phrase", R"({"id":"b","password":7})",
       "invalid args `password` for command `wallet_box_seed_phrase`: invalid type: integer `7`, expected a string"},
      {"set_rpc_url_cmd", "{}",
       "invalid args `url` for command `set_rpc_url_cmd`: command set_rpc_url_cmd missing required key url"},
  };
  for (const auto& c : cases) {
    std::optional<Json> args;
    // `.value()` throws if a case's JSON text does not parse, which fails the whole test rather
    // than one case.
    if (c.args != nullptr) args = json::parse(c.args).value();
    auto r = invoke(c.command, args);
    ASSERT_TRUE(r.handled) << c.command;
    ASSERT_FALSE(r.answer.has_value()) << c.command << " " << (c.args ? c.args : "<bytes>");
    EXPECT_EQ(r.answer.error(), c.want);
  }
}

TEST(CommandArgs, StringValuesAreNeverEchoed) {
  // Integers are echoed in backticks, but a string in the wrong place shows only as `string`, so
  // words typed into a numeric field never reach the error text.
  auto r = invoke("mint_create", json::parse(R"({"symbol":"S","address":"A","decimals":"abandon ability"})").value());
  ASSERT_FALSE(r.answer.has_value());
  EXPECT_EQ(r.answer.error().find("abandon"), std::string::npos);
}

TEST(CommandArgs, NullOrMissingOptionalsAreAbsent) {
  const std::optional<Json> args = json::parse(R"({"limit":null,"other":1})").value();
  Args a("list_transactions", args);
  // `opt_integer` returns an expected holding an optional: a null value and an absent key both
  // read as no value, and neither is an error.
  EXPECT_FALSE(a.opt_integer<std::uint32_t>("limit").value().has_value());
  EXPECT_FALSE(a.opt_integer<std::uint32_t>("offset").value().has_value());
  // Keys the command does not read, such as `other`, are ignored, and `any` hands back the raw
  // JSON value.
  EXPECT_EQ(a.any("other").value(), Json(1));
  const std::optional<Json> with_null = json::parse(R"({"value":null})").value();
  EXPECT_TRUE(Args("config_set", with_null).any("value").value().is_null());  // null is a value here
}

TEST(CommandArgs, RepeatsAreJudgedFromTheTextTheArgumentsCameIn) {
  // The shape lists only `k`, so shaped reads check for repeats only among the fields they list.
  const json::Shape listed{{{"k"}}};
  // Passes the value through unchanged, so the only way these reads can fail is a repeated key.
  const auto as_is = [](const Json& v) -> std::expected<Json, std::string> { return v; };
  struct Case {
    const char* text;
    std::function<std::string(const Args&)> read;  // "" when it reads
    std::string want;
  };
  // Turns a result into its error text, or into "" on success.
  const auto error_of = [](const auto& r) { return r ? std::string() : r.error(); };
  const auto opt_limit = [&](const Args& a) { return error_of(a.opt_integer<std::uint32_t>("limit")); };
  const auto shaped = [&](const Args& a) { return error_of(a.record("r", as_is, &listed)); };
  const auto strict = [&](const Args& a) { return error_of(a.opt_record("r", as_is)); };
  // Expected outcomes: a repeat of the key being read fails, but a repeat of an unread key such as
  // `other` does not. A record with a shape checks repeats only among its listed fields, so
  // repeats of `x` or inside `x` pass. A record with no shape rejects a repeat at any depth, and a
  // repeat of `r` itself even when both values are null. A top-level array has no key `r`, so the
  // optional read finds nothing and succeeds.
  const Case cases[] = {
      {R"({"limit":null,"limit":1})", opt_limit, "invalid args `limit` for command `c`: duplicate field `limit`"},
      {R"({"limit":1,"other":2,"other":3})", opt_limit, ""},
      {R"({"r":{"k":1,"k":2}})", shaped, "invalid args `r` for command `c`: duplicate field `k`"},
      {R"({"r":{"x":{"k":1,"k":2},"x":1,"k":1}})", shaped, ""},
      {R"({"r":{"x":{"k":1,"k":2}}})", strict, "invalid args `r` for command `c`: duplicate field `k`"},
      {R"({"r":null,"r":null})", strict, "invalid args `r` for command `c`: duplicate field `r`"},
      {R"([{"r":1,"r":1}])", strict, ""},  // no object, no key
  };
  for (const auto& c : cases) {
    Invocation inv;
    // `set_args_text` fills both the parsed `inv.args` and the raw `inv.args_text`. The parsed
    // object has already merged repeated keys, so `Args` must be given the text to see them.
    ASSERT_TRUE(set_args_text(inv, c.text).has_value()) << c.text;
    EXPECT_EQ(c.read(Args("c", inv.args, inv.args_text)), c.want) << c.text;
  }
}

TEST(CommandArgs, TheFirstFailureMetInTheTextWins) {
  // The record P: `a` a text, then `b` an unsigned 8-bit integer, read in that order.
  const json::Shape listed{{{"a"}, {"b"}}};
  // Reads `a` and then `b`. The sum it returns is never checked; only success or the error text
  // matters.
  const auto read_p = [](const Json& v) -> std::expected<int, std::string> {
    HALVEK_TRY(r, json::ObjectReader::of(v, "P"));
    HALVEK_TRY(a, r.text("a"));
    HALVEK_TRY(b, r.integer<std::uint8_t>("b"));
    return static_cast<int>(a.size()) + b;
  };
  struct Case {
    const char* text;
    std::function<std::string(const Args&)> read;
    std::string want;  // the detail after "invalid args `…` for command `c`: "; "" when it reads
  };
  const auto error_of = [](const auto& r) { return r ? std::string() : r.error(); };
  const auto shaped = [&](const Args& a) { return error_of(a.record("r", read_p, &listed)); };
  const auto strict = [&](const Args& a) { return error_of(a.opt_record("r", read_p)); };
  const auto text = [&](const Args& a) { return error_of(a.text("s")); };
  const auto limit = [&](const Args& a) { return error_of(a.opt_integer<std::uint32_t>("limit")); };
  // The failure that appears first in the text wins. In `{"a":5,"b":1,"b":2}` the bad `a` comes
  // before the repeated `b`, so the type error is reported. Moving `a` last makes the repeat win.
  // When `r` is given twice, its first value is read in full before the repeat is seen: an array
  // as the first `r` gives a type error, while a valid first `r` leads to "duplicate field `r`".
  const Case cases[] = {
      // Inside a record: a wrong field before a repeat, or a repeat before a wrong field.
      {R"({"r":{"a":5,"b":1,"b":2}})", shaped, "invalid type: integer `5`, expected a string"},
      {R"({"r":{"b":1,"b":2,"a":5}})", shaped, "duplicate field `b`"},
      {R"({"r":{"b":300,"a":"x","a":"y"}})", shaped, "invalid value: integer `300`, expected u8"},
      {R"({"r":{"a":"x","a":"y","b":300}})", shaped, "duplicate field `a`"},
      {R"({"r":{"a":5,"b":1,"b":2}})", strict, "invalid type: integer `5`, expected a string"},
      {R"({"r":{"b":1,"x":{"k":1,"k":2},"a":5}})", strict, "duplicate field `k`"},
      {R"({"r":[{"a":5}],"r":{"a":"x","b":1}})", shaped, "invalid type: sequence, expected struct P"},
      // A field missing only because the rest of the text is left out leaves the repeat first.
      {R"({"r":{"a":"x","a":"y"}})", shaped, "duplicate field `a`"},
      {R"({"r":{"a":"x","b":1},"r":{"a":5}})", shaped, "duplicate field `r`"},
      // The argument's key given twice: its first value is read before the repeat.
      {R"({"s":5,"s":"x"})", text, "invalid type: integer `5`, expected a string"},
      {R"({"s":"x","s":5})", text, "duplicate field `s`"},
      {R"({"limit":-1,"limit":1})", limit, "invalid value: integer `-1`, expected u32"},
      {R"({"limit":1,"limit":-1})", limit, "duplicate field `limit`"},
      {R"({"r":{"a":"x","b":1}})", shaped, ""},
  };
  for (const auto& c : cases) {
    Invocation inv;
    ASSERT_TRUE(set_args_text(inv, c.text).has_value()) << c.text;
    const std::string got = c.read(Args("c", inv.args, inv.args_text));
    // Keeps everything up to and including the first ": ". That works because the prefix "invalid
    // args `r` for command `c`" contains no ": " of its own. For example, "invalid args `r` for
    // command `c`: duplicate field `b`" leaves "duplicate field `b`".
    const std::string key = got.empty() ? "" : got.substr(0, got.find(": ") + 2);
    EXPECT_EQ(got.empty() ? "" : got.substr(key.size()), c.want) << c.text;
  }
}

TEST(SessionCommands, LogoutAndRpcUrl) {
  auto r = invoke("logout", std::nullopt);  // reads no argument, so even a bytes payload works
  ASSERT_TRUE(r.answer.has_value());
  EXPECT_TRUE(r.answer->is_null());
  // With an empty object the answer is null as well.
  r = invoke("logout", Json::object());
  EXPECT_TRUE(r.answer->is_null());
  // A URL of only spaces and a tab counts as empty, so the check looks past whitespace.
  r = invoke("set_rpc_url_cmd", json::parse(R"({"url":" \t "})").value());
  EXPECT_EQ(r.answer.error(), "RPC URL must not be empty");
}

}  // namespace
// Answers of invocations sent without waiting, counted as they come, from any thread.
struct Answers {
  // Guards `count` and pairs with `changed`, since the responders may run on any runtime thread.
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  // The lambda captures a raw `this`, so the `Answers` must outlive every responder it hands out.
  // The test keeps it in a `shared_ptr` and waits on it before leaving.
  std::function<void(Answer)> responder() {
    return [this](Answer) {
      std::lock_guard lock(mutex);
      ++count;
      changed.notify_all();
    };
  }
  // The predicate form handles spurious wakeups and returns at once if `n` answers have already
  // arrived.
  void wait_for(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return count >= n; });
  }
  // A snapshot of the count; it may grow right after this returns.
  int now() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// More seed imports stuck on an endpoint that never answers than a fixed pool would have
// threads (workers and blocking threads alike): a box list is still answered at once, while
// every one of them is still waiting.
TEST(CommandRuntime, StuckNetworkCommandsNeverDelayADatabaseCommand) {
  // Each import blocks on a balance request, so 100 of them hold 100 concurrent waits.
  constexpr int kStuck = 100;
  testing::TempDb db;
  // Points the session at the temporary database, which starts with no boxes.
  db.use_in_session();
  auto stuck = std::make_shared<Answers>();
  auto app = std::make_shared<testing::RecordingApp>();
  {
    testing::FakeRpc rpc;
    // Every `getBalance` request is answered only after ten minutes, far longer than the test
    // runs, so each import hangs there.
    rpc.on("getBalance", [](const Json&) { return testing::RpcReply::ok(Json(0)).after(std::chrono::minutes(10)); });
    session::set_rpc_url(rpc.url());
    for (int i = 0; i < kStuck; ++i) {
      Invocation inv;
      // Titles "r0" to "r99" keep the imports apart. All of them use the same phrase.
      inv.name = "import_box_from_seed_cmd";
      inv.args = Json{{"payload",
                       {{"title", "r" + std::to_string(i)},
                        {"description", ""},
                        {"seedPhrase",
                         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                         "about"}}}};
      inv.app = app;
      inv.respond = stuck->responder();
      // `handle_invocation` returns without waiting for the answer, which arrives later through
      // `respond`.
      ASSERT_TRUE(handle_invocation(std::move(inv)));
    }
    // Each scan reports its first index just before its balance request hangs.
    while (app->payloads("seed-import-progress").size() < kStuck)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));

    auto list = invoke("wallet_box_list", Json::object());
    ASSERT_TRUE(list.answer) << list.answer.error();
    // An empty array: no import has stored a box yet.
    EXPECT_EQ(*list.answer, Json::array());
    // Checked after the list answers: no stuck import has finished in the meantime.
    EXPECT_EQ(stuck->now(), 0);
    // Stopping the endpoint ends the stuck requests; every import then answers.
  }
  // Runs after `rpc` is destroyed at the end of the block. Waiting for all 100 answers also keeps
  // `stuck` alive until the last responder has run.
  stuck->wait_for(kStuck);
}

}  // namespace halvek
