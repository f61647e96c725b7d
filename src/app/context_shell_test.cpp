// The bridge over the generated context: its identity answers and its capability set decide what
// the page may call.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/context.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/dispatcher.hpp"

namespace {

// Objects nested `depth` deep, {"a":{"a":…, left open.
std::string open_objects(int depth) {
  // Never closed, so with a large depth the text is both too deep and unfinished.
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  return s;
}

using halvek::Answer;
using halvek::Invocation;
using halvek::Json;
using namespace halvek::shell;

// The token this bridge is built with; a message with any other token, or none, is refused before
// any command runs.
constexpr const char* kToken = "t0k3n";
constexpr const char* kPage = "halvek://localhost/";

// Records each window call by name; set_zoom formats the level with std::to_string, which gives
// six decimals, hence "zoom 1.250000".
struct FakeWindow final : WindowControl {
  std::vector<std::string> calls;
  bool maximized = false;
  void minimize() override { calls.push_back("minimize"); }
  void maximize() override { calls.push_back("maximize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void close() override { calls.push_back("close"); }
  std::expected<void, std::string> start_dragging() override {
    calls.push_back("start_dragging");
    return {};
  }
  // False unless a test sets it, so is_maximized answers false.
  bool is_maximized() override { return maximized; }
  void set_zoom(double level) override { calls.push_back("zoom " + std::to_string(level)); }
};

// Records each call it receives and answers with its name and the command, so a test can tell the
// reply came from this plugin.
struct FakePlugin final : halvek::shell::Plugin {
  std::string plugin_name;
  std::vector<std::pair<std::string, Json>> calls;
  explicit FakePlugin(std::string n) : plugin_name(std::move(n)) {}
  std::string_view name() const override { return plugin_name; }
  void invoke(const std::string& command, const Json& args, Respond respond) override {
    calls.emplace_back(command, args);
    respond(Json{{"plugin", plugin_name}, {"command", command}});
  }
};

// Sends every emit to the test's EventHub; the pointer is set in the fixture's constructor, and
// store always fails.
struct HubApp final : halvek::AppHandle {
  EventHub* hub = nullptr;
  void emit(std::string_view event, const Json& payload) override { hub->emit(std::string(event), payload); }
  std::expected<std::shared_ptr<halvek::store::Store>, std::string> store(const std::string&) override {
    return std::unexpected(std::string("no store in this test"));
  }
};

// Rows whose text passes the size at which the bridge gives memory back, with characters past
// ASCII and ones the text escapes.
Json large_rows() {
  // 40,000 rows, each with non-ASCII characters, quotes, a newline, a tab and 80 'x'; the test
  // asserts that the dumped text reaches Bridge::kLargeReply, and the escaping is checked as it
  // goes.
  Json rows = Json::array();
  for (int i = 0; i < 40000; ++i)
    rows.push_back(Json{{"n", i}, {"text", "\u00e4\u20ac \"row\"\n\t" + std::to_string(i) + std::string(80, 'x')}});
  return rows;
}

// A stand-in command table: spawned commands answer from a thread of their own, as the runtime's do.
bool fake_table(Invocation inv) {
  if (inv.name == "immediate") {
    inv.app->emit("p-progress", Json("starting"));
    inv.respond(Json("done"));
    return true;
  }
  if (inv.name == "twice") {
    // Answers twice and then throws; the tests expect the page to get only the first answer.
    inv.respond(Json("first"));
    inv.respond(Json("second"));
    throw std::runtime_error("and then it failed");
  }
  if (inv.name == "reads") {
    // Reads "key" through Args from the raw argument text, so a repeated field in args is caught
    // here rather than when the message is parsed.
    const halvek::Args args(inv.name, inv.args, inv.args_text);
    auto key = args.text("key");
    inv.respond(key ? Answer(Json(*key)) : Answer(std::unexpected(key.error())));
    return true;
  }
  if (inv.name == "large") {
    // The invocation is moved into a detached thread and answered from there, as the runtime's
    // spawned commands are.
    std::thread([inv = std::move(inv)] { inv.respond(large_rows()); }).detach();
    return true;
  }
  if (inv.name == "spawned") {
    std::thread([inv = std::move(inv)] {
      // Fifty events are emitted before the answer, from the same thread; the ordering test
      // expects all 50 to reach the page ahead of the reply.
      for (int i = 0; i < 50; ++i) inv.app->emit("p-progress", Json(i));
      inv.respond(Json(inv.args->value("echo", "")));
    }).detach();
    return true;
  }
  return false;
}

class BridgeTest : public testing::Test {
 protected:
  // Members are built in the order they are declared; hub's logger writes into `log`, which is
  // declared before it. The queue gets an empty callback, and the tests pump it themselves with
  // drain().
  BridgeTest()
      : context(halvek::app::generate_context()),
        queue([] {}),
        hub(queue,
            [this](const std::string& e, const Json& p) { log.push_back("event " + e + " " + halvek::json::dump(p)); }),
        app(std::make_shared<HubApp>()),
        store_plugin("store"),
        dispatcher(fake_table) {
    // Wired only after construction, since HubApp is default-constructed.
    app->hub = &hub;
    make_bridge();
  }

  // Replaces the bridge. The only plugin is the fake store, only "Home" resolves to a directory,
  // and `at_once` (empty by default) can answer commands on the calling thread.
  void make_bridge(std::function<bool(Invocation&)> at_once = {}) {
    BridgeDeps deps;
    deps.token = kToken;
    deps.context = &context;
    deps.queue = &queue;
    deps.events = &hub;
    deps.window = &window;
    deps.app = app;
    deps.plugins = {&store_plugin};
    deps.submit = [this](Invocation inv) {
      // Counts every command handed to the dispatcher; the tests assert this count to show that
      // refused messages never reach a command.
      ++submitted;
      dispatcher.submit(std::move(inv));
    };
    deps.directory = [](std::string_view d) { return d == "Home" ? std::string("/home/test") : std::string(); };
    deps.at_once = std::move(at_once);
    bridge = std::make_unique<Bridge>(std::move(deps));
  }

  // The token defaults to this run's token; tests pass another one to test refusal.
  static std::string message(const std::string& cmd, Json args = Json::object(), std::string token = kToken) {
    return halvek::json::dump(Json{{"cmd", cmd}, {"args", std::move(args)}, {"token", std::move(token)}});
  }

  // Posts one message and pumps the FIFO until its reply has run; returns the reply text.
  std::string call(const std::string& text, const char* uri = kPage) {
    // Shared, so the reply callback still writes to live memory if it fires after call has given
    // up and returned.
    auto reply = std::make_shared<std::optional<std::string>>();
    bridge->on_message(text, uri, [this, reply](const std::string& r) {
      *reply = r;
      log.push_back("reply " + **reply);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Drains the queue until the reply has run or 10 seconds pass, sleeping 1 ms between tries
    // while worker threads answer.
    while (!reply->has_value() && std::chrono::steady_clock::now() < deadline) {
      queue.drain();
      if (!reply->has_value()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A reply that never came becomes "(no reply)", so the comparison fails with readable text.
    return reply->value_or("(no reply)");
  }

  halvek::context::Context context;
  MainQueue queue;
  std::vector<std::string> log;
  EventHub hub;
  std::shared_ptr<HubApp> app;
  FakeWindow window;
  FakePlugin store_plugin;
  Dispatcher dispatcher;
  int submitted = 0;
  // Declared last, so it is destroyed first, before the queue, hub, window and plugin it points
  // to.
  std::unique_ptr<Bridge> bridge;
};

TEST_F(BridgeTest, AnswersOnlyTheAppPageWithThisRunsToken) {
  // Every case below gets this same text: a wrong, empty, missing or non-string token; a foreign,
  // look-alike, blank or empty origin; text that is not JSON; a top-level array.
  const std::string refused = R"({"err":"invocation refused: the bridge answers only the application's own page"})";
  const std::pair<std::string, const char*> cases[] = {
      {message("logout", {}, "guess"), kPage},
      {message("logout", {}, ""), kPage},
      {R"({"cmd":"logout","args":{}})", kPage},
      {R"({"cmd":"logout","token":5})", kPage},
      {message("logout"), "https://evil.example/"},
      {message("logout"), "halvek://localhost.evil.example/"},
      {message("logout"), "about:blank"},
      {message("logout"), ""},
      {"not json", kPage},
      {R"(["logout"])", kPage},
  };
  for (const auto& [text, uri] : cases) EXPECT_EQ(call(text, uri), refused) << text << " from " << uri;
  // None of these messages reaches the dispatcher or the window.
  EXPECT_EQ(submitted, 0);
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(BridgeTest, ProgramCommandsGoToTheTableWithoutTheAuthority) {
  EXPECT_EQ(call(message("immediate")), R"({"ok":"done"})");
  EXPECT_EQ(call(message("spawned", {{"echo", "hi"}})), R"({"ok":"hi"})");
  EXPECT_EQ(call(message("no_such_command")), R"({"err":"Command no_such_command not found"})");
  EXPECT_EQ(call(message("Immediate")), R"({"err":"Command Immediate not found"})");
  EXPECT_EQ(call(R"({"cmd":7,"token":"t0k3n"})"), R"({"err":"invalid invocation: `cmd` must be a string"})");
  // immediate, spawned, no_such_command and Immediate make 4 submissions; the message whose cmd is
  // a number is refused before it is submitted.
  EXPECT_EQ(submitted, 4);
}

TEST_F(BridgeTest, RepeatedKeysOfTheMessageAreRefusedThoseInsideArgsGoToTheReader) {
  const std::string refused = R"({"err":"invocation refused: the bridge answers only the application's own page"})";
  // Repeated keys at the top level of the message are refused like a foreign message.
  for (const char* text : {R"({"cmd":"reads","args":{"key":"a"},"token":"t0k3n","token":"t0k3n"})",
                           R"({"cmd":"reads","cmd":"reads","args":{"key":"a"},"token":"t0k3n"})",
                           R"({"cmd":"reads","args":{"key":"a"},"args":{"key":"a"},"token":"t0k3n"})"})
    EXPECT_EQ(call(text), refused) << text;
  EXPECT_EQ(submitted, 0);

  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd":"reads","args":{"key":"a","key":"b"},"token":"t0k3n"})",
       R"({"err":"invalid args `key` for command `reads`: duplicate field `key`"})"},
      {R"({"cmd":"reads","args":{"other":{"k":1,"k":2},"key":"a","other":1},"token":"t0k3n"})", R"({"ok":"a"})"},
      {R"({"token":"t0k3n","args":{"key":"\u0061"},"cmd":"reads"})", R"({"ok":"a"})"},
      // Plug-ins read parsed values only.
      {R"({"cmd":"plugin:app|version","args":{"a":1,"a":2},"token":"t0k3n"})",
       R"({"err":"invalid invocation: duplicate field `a`"})"},
  };
  for (const auto& [text, reply] : cases) EXPECT_EQ(call(text), reply) << text;
  // The three "reads" cases are submitted; the plugin case fails at parsing, because plug-ins get
  // parsed values only.
  EXPECT_EQ(submitted, 3);
}

TEST_F(BridgeTest, EventsEmittedBeforeAnAnswerArriveBeforeIt) {
  EXPECT_EQ(call(message("plugin:event|listen", {{"event", "p-progress"}, {"handler", 1}})), R"({"ok":1})");
  log.clear();
  call(message("immediate"));
  EXPECT_EQ(log, (std::vector<std::string>{R"(event p-progress "starting")", R"(reply {"ok":"done"})"}));

  log.clear();
  call(message("spawned", {{"echo", "x"}}));
  // 50 progress events plus the reply.
  ASSERT_EQ(log.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(log[i], "event p-progress " + std::to_string(i));
  EXPECT_EQ(log.back(), R"(reply {"ok":"x"})");
}

TEST_F(BridgeTest, ACommandAnsweredOnTheMainThreadRepliesAtOnceBehindWhatIsQueued) {
  make_bridge([](Invocation& inv) {
    if (inv.name == "now") inv.respond(Json("now"));
    if (inv.name == "now_with_event") {
      inv.app->emit("p-progress", Json("first"));
      inv.respond(Json("after"));
    }
    // Returns true only for the names it answered itself; every other name goes on to the
    // dispatcher.
    return inv.name.starts_with("now");
  });
  EXPECT_EQ(call(message("plugin:event|listen", {{"event", "p-progress"}, {"handler", 1}})), R"({"ok":1})");
  log.clear();
  std::optional<std::string> reply;
  bridge->on_message(message("now"), kPage, [&](const std::string& r) { reply = r; });
  // The callback has already run when on_message returns.
  EXPECT_EQ(reply, R"({"ok":"now"})") << "answered before the message handler returns";

  // Its event is queued ahead of it: the reply waits its turn in the FIFO.
  bridge->on_message(message("now_with_event"), kPage, [&](const std::string& r) { log.push_back("reply " + r); });
  EXPECT_TRUE(log.empty());
  queue.drain();
  EXPECT_EQ(log, (std::vector<std::string>{R"(event p-progress "first")", R"(reply {"ok":"after"})"}));

  log.clear();
  EXPECT_EQ(call(message("spawned", {{"echo", "y"}})), R"({"ok":"y"})");
  // The listen call is a plugin command and both "now" commands are answered at once, so only
  // "spawned" is submitted.
  EXPECT_EQ(submitted, 1) << "only the command the main thread does not answer goes to the dispatcher";
}

TEST_F(BridgeTest, ALargeAnswerArrivesWholeAsItsText) {
  const std::string want = "{\"ok\":" + halvek::json::dump(large_rows()) + "}";
  ASSERT_GE(want.size(), Bridge::kLargeReply);
  // Three rounds show that repeated large replies still arrive whole; the sizes are compared
  // first, so a mismatch prints a short message.
  for (int round = 0; round < 3; ++round) {
    const std::string reply = call(message("large"));
    EXPECT_EQ(reply.size(), want.size());
    EXPECT_TRUE(reply == want) << "round " << round << ": " << reply.substr(0, 200);
  }
}

TEST_F(BridgeTest, ThePageGetsOneReplyPerMessageWhateverTheCommandDoes) {
  log.clear();
  EXPECT_EQ(call(message("twice")), R"({"ok":"first"})");
  // Anything further would already be queued behind the first reply.
  call(message("plugin:app|version"));
  // The version reply comes straight after the first one, with neither "second" nor the thrown
  // error between them.
  EXPECT_EQ(log, (std::vector<std::string>{R"(reply {"ok":"first"})", R"(reply {"ok":"2026.1.13"})"}));
}

TEST_F(BridgeTest, RefreshLoopsBackToListenersOnly) {
  log.clear();
  EXPECT_EQ(call(message("plugin:event|emit", {{"event", "halvek:refresh"}, {"payload", {{"scope", "all"}}}})),
            R"({"ok":null})");
  // An emit with no listener gives only the reply.
  EXPECT_EQ(log, (std::vector<std::string>{R"(reply {"ok":null})"})) << "no listener, no delivery";

  call(message("plugin:event|listen", {{"event", "halvek:refresh"}, {"handler", 7}}));
  log.clear();
  call(message("plugin:event|emit", {{"event", "halvek:refresh"}, {"payload", {{"scope", "all"}}}}));
  EXPECT_EQ(log, (std::vector<std::string>{R"(event halvek:refresh {"scope":"all"})", R"(reply {"ok":null})"}));

  // Unlisten names the handler id given to listen (7) as eventId.
  call(message("plugin:event|unlisten", {{"event", "halvek:refresh"}, {"eventId", 7}}));
  log.clear();
  call(message("plugin:event|emit", {{"event", "halvek:refresh"}}));
  EXPECT_EQ(log, (std::vector<std::string>{R"(reply {"ok":null})"}));

  call(message("plugin:event|listen", {{"event", "halvek:refresh"}, {"handler", 8}}));
  // Resetting the hub drops every listener, so handler 8 receives nothing.
  hub.reset();  // a new document
  log.clear();
  call(message("plugin:event|emit", {{"event", "halvek:refresh"}}));
  EXPECT_EQ(log, (std::vector<std::string>{R"(reply {"ok":null})"}));
}

TEST_F(BridgeTest, PluginCommandsPassTheCapabilitySetFirst) {
  // Each of these is refused before any plugin sees it; "plugin:store" without a command is
  // refused too.
  const std::pair<std::string, std::string> refused[] = {
      {"plugin:window|set_title", R"({"err":"plugin:window|set_title not allowed by the capability set"})"},
      {"plugin:fs|mkdir", R"({"err":"plugin:fs|mkdir not allowed by the capability set"})"},
      {"plugin:fs|read_dir", R"({"err":"plugin:fs|read_dir not allowed by the capability set"})"},
      {"plugin:process|exit", R"({"err":"plugin:process|exit not allowed by the capability set"})"},
      {"plugin:store", R"({"err":"plugin:store not allowed by the capability set"})"},
  };
  for (const auto& [name, reply] : refused) EXPECT_EQ(call(message(name)), reply);
  EXPECT_TRUE(store_plugin.calls.empty());

  EXPECT_EQ(call(message("plugin:store|get", {{"path", "store.json"}, {"key", "db_path"}})),
            R"({"ok":{"plugin":"store","command":"get"}})");
  ASSERT_EQ(store_plugin.calls.size(), 1u);
  EXPECT_EQ(store_plugin.calls[0].first, "get");
  // The arguments reach the plugin unchanged, and plugin commands do not go through submit.
  EXPECT_EQ(store_plugin.calls[0].second, (Json{{"path", "store.json"}, {"key", "db_path"}}));
  EXPECT_EQ(submitted, 0);
}

TEST_F(BridgeTest, CoreWindowWebviewAppAndPathCommands) {
  const std::pair<std::string, std::string> cases[] = {
      {message("plugin:app|version"), R"({"ok":"2026.1.13"})"},
      {message("plugin:app|name"), R"({"ok":"Halvek"})"},
      {message("plugin:app|identifier"), R"({"ok":"com.halvek"})"},
      {message("plugin:app|bundle_type"), R"({"ok":"DEB"})"},
      {message("plugin:window|minimize"), R"({"ok":null})"},
      {message("plugin:window|toggle_maximize"), R"({"ok":null})"},
      {message("plugin:window|maximize"), R"({"ok":null})"},
      {message("plugin:window|start_dragging"), R"({"ok":null})"},
      {message("plugin:window|is_maximized"), R"({"ok":false})"},
      {message("plugin:window|close"), R"({"ok":null})"},
      {message("plugin:webview|set_webview_zoom", {{"value", 1.25}}), R"({"ok":null})"},
      {message("plugin:webview|set_webview_zoom", {{"value", "big"}}),
       R"({"err":"plugin:webview|set_webview_zoom: argument `value` must be a number"})"},
      {message("plugin:webview|set_webview_zoom", {{"value", 0}}),
       R"({"err":"plugin:webview|set_webview_zoom: the zoom must be greater than 0"})"},
      {message("plugin:path|resolve_directory", {{"directory", "Home"}}), R"({"ok":"/home/test"})"},
      {message("plugin:path|resolve_directory", {{"directory", "Nowhere"}}),
       R"({"err":"plugin:path|resolve_directory: unknown directory `Nowhere`"})"},
      {message("plugin:event|listen", {{"event", "x"}}),
       R"({"err":"plugin:event|listen: argument `handler` must be an unsigned integer"})"},
      // Granted, but nothing in the interface uses them.
      {message("plugin:window|title"), R"({"err":"plugin:window|title is not supported by this shell"})"},
      {message("plugin:menu|new"), R"({"err":"plugin:menu|new is not supported by this shell"})"},
  };
  for (const auto& [text, reply] : cases) EXPECT_EQ(call(text), reply) << text;
  // is_maximized is not recorded, and the two rejected zoom values never reach the window, so only
  // one zoom entry appears.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"minimize", "toggle_maximize", "maximize", "start_dragging",
                                                    "close", "zoom 1.250000"}));
}

// Numbers past a double or nesting past the parser's limit, with this run's token or without,
// from the app's page or any frame: answered as any foreign message, nothing reaches a command.
TEST_F(BridgeTest, MalformedOrTooDeepMessagesAreRefusedFromAnyFrame) {
  // The messages below carry numbers outside a double (±1e400, 400 nines) or are 100,000 levels
  // deep. Each is sent from the app's page and from two foreign origins, and every one must get
  // the same refusal as a foreign message.
  const std::string refused = R"({"err":"invocation refused: the bridge answers only the application's own page"})";
  const std::string token = std::string(R"("token":")") + kToken + "\"";
  const std::string texts[] = {
      R"({"cmd":"wallet_box_list","args":{"x":1e400},)" + token + "}",
      R"({"cmd":"wallet_box_list","args":{"x":-1e400},)" + token + "}",
      R"({"cmd":"wallet_box_list","args":{"x":)" + std::string(400, '9') + "}," + token + "}",
      R"({"cmd":"wallet_box_list",)" + token + R"(,"args":)" + std::string(100000, '[') + std::string(100000, ']') +
          "}",
      R"({"cmd":"wallet_box_list",)" + token + R"(,"args":)" + open_objects(100000),
  };
  for (const auto& text : texts)
    for (const char* uri : {kPage, "https://evil.example/", "about:blank"})
      EXPECT_EQ(call(text, uri), refused) << text.substr(0, 60) << " from " << uri;
  // Not one of the fifteen sends reaches the dispatcher.
  EXPECT_EQ(submitted, 0);
}

}  // namespace
