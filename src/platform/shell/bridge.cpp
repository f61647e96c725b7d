/*
 * Checks and routes each message that the page's injected script posts, and builds that script.
 * on_message refuses any message that is not from the app's origin or lacks this run's token. It
 * sends plug-in commands through the capability check to a matching plug-in or to the shell's own
 * core commands, and other commands to at_once on the main thread or else to submit. Every path
 * answers through one respond closure: it keeps only the first answer, writes the reply text on
 * the answering thread, and hands that text to the main queue. EventHub keeps the page's listener
 * ids and queues event deliveries on that same queue.
 */
#include "platform/shell/bridge.hpp"

#include <malloc.h>
#include <sys/random.h>

#include <atomic>
#include <cstdio>

#include "platform/json/writer.hpp"
#include "platform/util/secret.hpp"
#include "platform/util/try.hpp"

namespace halvek::shell {
namespace {

constexpr std::string_view kRefused = "invocation refused: the bridge answers only the application's own page";

// The loop does not stop at the first differing byte: each pair is XORed into diff, so the time
// taken depends on the length and not on where the strings differ. Strings of different lengths
// return false at once.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Serialises the text as a JSON string literal, quotes and escapes included, which is also a valid
// JavaScript string; `ab"c` becomes `"ab\"c"`.
std::string quoted(std::string_view s) { return json::dump(Json(std::string(s))); }

std::string unsupported(std::string_view name) { return std::string(name) + " is not supported by this shell"; }

// Yields args[key] as a string, or an error naming the command and the key when args is not an
// object, lacks the key, or holds a non-string there; with key "event" and args {"event":3} the
// error is "<name>: argument `event` must be a string".
std::expected<std::string, std::string> text_arg(const Json& args, std::string_view key, std::string_view name) {
  if (!args.is_object() || !args.contains(key) || !args[std::string(key)].is_string())
    return std::unexpected(std::string(name) + ": argument `" + std::string(key) + "` must be a string");
  return args[std::string(key)].get<std::string>();
}

}  // namespace

bool is_app_uri(std::string_view uri) { return uri == kAppOrigin || uri.starts_with(kAppUrl); }

bool navigation_allowed(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// Fills 32 bytes from getrandom in a loop, because one call may return fewer bytes than asked; a
// non-positive result adds nothing and the call is repeated.
std::string new_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) {
    char buf[3];
    // Each byte gives two lowercase hex digits, so the token is 64 characters; buf holds the two
    // digits plus the terminator.
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

// Builds the page script from a raw literal and fills in two placeholders afterwards. The script
// does nothing if __HALVEK__ already exists or the halvek message handler is missing. Replies are
// parsed as JSON: an "err" member is thrown, otherwise "ok" is returned. listen keeps its handler
// under a page-side id, which the shell later names when delivering through dispatch.
std::string bridge_script(std::string_view token, bool software_rendering) {
  // The token lives only in this closure: a frame of another origin cannot read it.
  std::string script = R"JS((() => {
  if (window.__HALVEK__ || !window.webkit || !window.webkit.messageHandlers.halvek) return;
  const token = @TOKEN@;
  const handler = window.webkit.messageHandlers.halvek;
  const listeners = new Map();
  let nextId = 1;
  const invoke = async (cmd, args = {}) => {
    // The shell answers with the reply's message text: the promise is rejected with an Error
    // holding the answer's JSON. Any other outcome is the engine's own.
    let text;
    try {
      text = await handler.postMessage(JSON.stringify({ cmd, args, token }));
    } catch (e) {
      if (!(e instanceof Error) || !e.message.startsWith("{")) throw e;
      text = e.message;
    }
    const reply = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
    return reply.ok;
  };
  const bridge = {
    softwareRendering: @SOFTWARE@,
    invoke,
    async listen(event, handlerFn) {
      const id = nextId++;
      // Registered before the shell knows, so no event after the shell's registration is lost.
      listeners.set(id, { event, handler: handlerFn });
      try {
        await invoke("plugin:event|listen", { event, handler: id });
      } catch (e) {
        listeners.delete(id);
        throw e;
      }
      return () => {
        if (listeners.delete(id)) invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      };
    },
    async emit(event, payload = null) {
      await invoke("plugin:event|emit", { event, payload });
    },
    dispatch(event, payload) {
      for (const listener of Array.from(listeners.values())) {
        if (listener.event !== event) continue;
        try {
          listener.handler({ event, payload });
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
    },
  };
  Object.defineProperty(window, "__HALVEK__", { value: Object.freeze(bridge), enumerable: false });
})();
)JS";
  // Each placeholder is assumed to be present once; 10 and 7 are the lengths of "@SOFTWARE@" and
  // "@TOKEN@". The flag is filled in before the token, because the token line comes first in the
  // script: a token containing "@SOFTWARE@" would otherwise be found by find() in place of the
  // real placeholder.
  script.replace(script.find("@SOFTWARE@"), 10, software_rendering ? "true" : "false");
  script.replace(script.find("@TOKEN@"), 7, quoted(token));
  return script;
}

// The event and payload move into a task on the main queue. The listener check runs when the task
// runs, so listeners added or removed before then decide delivery, and an event nobody listens to
// never reaches deliver_.
void EventHub::emit(std::string event, Json payload) {
  queue_.post([this, event = std::move(event), payload = std::move(payload)] {
    if (has_listener(event)) deliver_(event, payload);
  });
}

// Keyed by the page's id: listening again with the same id replaces its event name, and several
// ids may share one event.
void EventHub::listen(const std::string& event, std::uint64_t id) { listeners_[id] = event; }
void EventHub::unlisten(std::uint64_t id) { listeners_.erase(id); }
void EventHub::reset() { listeners_.clear(); }

// A linear scan over all ids, because the map is keyed by id and not by event name.
bool EventHub::has_listener(const std::string& event) const {
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

// An error becomes {"err":"<text>"} with the text JSON-escaped; a value is appended right after
// {"ok":, so an answer of 5 gives {"ok":5}.
std::string Bridge::reply_text(const Answer& answer) {
  // Written around the value's own text: a large answer is not copied into a reply object first.
  if (!answer) return "{\"err\":" + json::dump(Json(answer.error())) + "}";
  std::string text = "{\"ok\":";
  json::append(*answer, text);
  text += '}';
  return text;
}

void Bridge::on_message(std::string_view text, std::string_view page_uri,
                        std::function<void(const std::string& reply)> reply) {
  MainQueue* queue = deps_.queue;
  // Every answer goes through the FIFO (one given here with nothing queued goes at once), from whichever thread gives
  // it, and only the first one counts: a second would release the engine's reply object twice. The text is written
  // here, once, and the value is wiped and freed before the main thread sees the text.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Set while a command is answered here on the main thread: with nothing queued ahead of it,
  // its reply goes back at once instead of through the FIFO.
  auto here = std::make_shared<bool>(false);
  auto respond = [queue, answered, here, reply = std::move(reply)](Answer answer) {
    // exchange returns the previous flag, so only the first caller, on whichever thread, goes on;
    // every later answer is dropped.
    if (answered->exchange(true)) return;
    std::string text = reply_text(answer);
    // The answer's strings are wiped before the value is replaced; the reply text is now the only
    // copy, and it is wiped after reply runs.
    wipe_texts(answer);
    answer = Json(nullptr);
    // kLargeReply is 4 << 20 = 4194304 bytes; a reply text of that size or more is followed by
    // malloc_trim.
    const bool large = text.size() >= kLargeReply;
    // The value's many small blocks are free now; the heap would keep their pages.
    if (large) malloc_trim(0);
    // The text goes back directly only while at_once is answering on the main thread and nothing
    // waits in the queue, so it cannot overtake an earlier reply or event. An answer from another
    // thread, or one given after at_once returns, is posted.
    if (*here && queue->idle()) {
      reply(text);
      util::secure_wipe(text);
      return;
    }
    // The text moves into the task and is wiped on the main thread once reply has used it.
    queue->post([reply, text = std::move(text)]() mutable {
      reply(text);
      util::secure_wipe(text);
    });
  };

  // The message's own keys never repeat (which token would count?); a repeat inside "args" is
  // the argument reader's to refuse, from the text it came in.
  auto members = json::unique_members(text);
  // token and cmd are each parsed from their own member text. A member that fails to parse becomes
  // a null Json, which the string checks below refuse; an absent member stays nullopt.
  std::optional<Json> token;
  std::optional<Json> cmd;
  std::optional<std::string_view> args_text;
  // If unique_members fails, for example on a repeated top-level key, nothing is read and the
  // token check below refuses the message.
  if (members) {
    for (const auto& m : *members) {
      if (m.key == "token")
        token = json::parse(m.text).value_or(Json());
      else if (m.key == "cmd")
        cmd = json::parse(m.text).value_or(Json());
      else if (m.key == "args")
        args_text = m.text;
    }
  }
  // Origin, token presence, token type and token content all fail with the same refusal text, so
  // the reply does not tell which check failed.
  if (!is_app_uri(page_uri) || !token || !token->is_string() ||
      !same_token(token->get_ref<const std::string&>(), deps_.token)) {
    respond(std::unexpected(std::string(kRefused)));
    return;
  }
  if (!cmd || !cmd->is_string()) {
    respond(std::unexpected(std::string("invalid invocation: `cmd` must be a string")));
    return;
  }
  // The invocation takes ownership of respond, so from here on every answer goes through
  // inv.respond.
  Invocation inv{cmd->get<std::string>(), Json::object(), deps_.app, std::move(respond)};

  // Only names with the "plugin:" prefix take this path; every other name is one of the program's
  // own commands.
  if (inv.name.starts_with("plugin:")) {
    // Plug-ins read a parsed value only, so a repeat inside their arguments ends here.
    auto args = args_text ? json::parse(*args_text) : std::expected<Json, std::string>(Json::object());
    // Absent args mean an empty object; args that are present but fail to parse are answered with
    // the parser's error.
    if (!args) {
      inv.respond(std::unexpected("invalid invocation: " + args.error()));
      return;
    }
    route_plugin(inv.name, *args, std::move(inv.respond));
    return;
  }
  // The program's commands get the raw args text rather than a parsed value; with no args the
  // invocation keeps its empty object.
  if (args_text) {
    if (auto set = set_args_text(inv, *args_text); !set) {
      inv.respond(std::unexpected("invalid invocation: " + set.error()));
      return;
    }
  }
  // A command that waits on nothing is answered here, without the dispatcher's thread.
  if (deps_.at_once) {
    *here = true;
    // here is true only while at_once runs, so only an answer given synchronously inside it may
    // skip the queue.
    const bool answered_here = deps_.at_once(inv);
    *here = false;
    // A false result means at_once left inv untouched, so inv still carries respond when it moves
    // to submit.
    if (answered_here) return;
  }
  deps_.submit(std::move(inv));
}

void Bridge::route_plugin(const std::string& name, const Json& args, std::function<void(Answer)> respond) {
  // The authority check gets the full name, the window label and a Local origin, and runs before
  // any plug-in is looked up; a refusal is answered with the check's own text.
  auto allowed = deps_.context->authority.check(name, deps_.window_label, capability::Origin::Local);
  if (!allowed) {
    respond(std::unexpected(allowed.error()));
    return;
  }
  // "plugin:<plugin>|<command>"
  const auto bar = name.find('|');
  // Skips the 7 characters of "plugin:". For "plugin:window|close", bar is 13, so plugin is
  // substr(7, 6) = "window" and command is "close". With no '|', bar is npos: plugin becomes the
  // rest of the name, and bar + 1 wraps to 0, so command is the whole name.
  const std::string plugin = name.substr(7, bar - 7);
  const std::string command = name.substr(bar + 1);
  // The first plug-in with a matching name takes the command, and nothing else is tried, not even
  // a core command under the same plug-in name.
  for (Plugin* p : deps_.plugins) {
    if (p->name() != plugin) continue;
    // A plug-in that throws may or may not have answered; `respond` keeps only the first answer.
    try {
      p->invoke(command, args, respond);
    } catch (const std::exception& e) {
      respond(std::unexpected(name + " failed: " + e.what()));
    } catch (...) {
      respond(std::unexpected(name + " failed"));
    }
    return;
  }
  // Core commands are tried only when no plug-in carries that name; nullopt falls through to the
  // unsupported answer.
  if (auto answer = core_command(plugin, command, args)) {
    respond(std::move(*answer));
    return;
  }
  respond(std::unexpected(unsupported(name)));
}

// An unknown command of a known plug-in gives nullopt, the same as an unknown plug-in. Argument
// errors come back as unexpected Answers rather than nullopt, so they are answered as errors and
// not as unsupported.
std::optional<Answer> Bridge::core_command(std::string_view plugin, std::string_view command, const Json& args) {
  const context::Config& config = deps_.context->config;
  const std::string name = "plugin:" + std::string(plugin) + "|" + std::string(command);
  if (plugin == "window") {
    WindowControl& w = *deps_.window;
    // The comma operator runs the window action and then yields Json(nullptr) as the answer.
    if (command == "minimize") return w.minimize(), Json(nullptr);
    if (command == "maximize") return w.maximize(), Json(nullptr);
    if (command == "toggle_maximize" || command == "internal_toggle_maximize")
      return w.toggle_maximize(), Json(nullptr);
    if (command == "close") return w.close(), Json(nullptr);
    if (command == "is_maximized") return Json(w.is_maximized());
    if (command == "start_dragging") {
      HALVEK_TRY_VOID(w.start_dragging());
      return Json(nullptr);
    }
    return std::nullopt;
  }
  if (plugin == "webview" && command == "set_webview_zoom") {
    if (!args.is_object() || !args.contains("value") || !args["value"].is_number())
      return std::unexpected(name + ": argument `value` must be a number");
    const double value = args["value"].get<double>();
    // !(value > 0) also refuses NaN, which fails every comparison, as well as 0 and negative
    // values.
    if (!(value > 0)) return std::unexpected(name + ": the zoom must be greater than 0");
    deps_.window->set_zoom(value);
    return Json(nullptr);
  }
  if (plugin == "app") {
    if (command == "version") return Json(config.version);
    if (command == "name") return Json(deps_.context->package.name);
    if (command == "identifier") return Json(config.identifier);
    if (command == "bundle_type") return Json(config.bundle_type);
    return std::nullopt;
  }
  if (plugin == "event") {
    if (command == "listen") {
      HALVEK_TRY(event, text_arg(args, "event", name));
      // args is already known to be an object from text_arg. handler must be an unsigned JSON
      // integer, so -1 and 1.5 are refused; the id is returned as the answer.
      if (!args.contains("handler") || !args["handler"].is_number_unsigned())
        return std::unexpected(name + ": argument `handler` must be an unsigned integer");
      const auto id = args["handler"].get<std::uint64_t>();
      deps_.events->listen(event, id);
      return Json(id);
    }
    if (command == "unlisten") {
      if (!args.is_object() || !args.contains("eventId") || !args["eventId"].is_number_unsigned())
        return std::unexpected(name + ": argument `eventId` must be an unsigned integer");
      deps_.events->unlisten(args["eventId"].get<std::uint64_t>());
      return Json(nullptr);
    }
    if (command == "emit" || command == "emit_to") {
      HALVEK_TRY(event, text_arg(args, "event", name));
      // emit_to is handled exactly like emit, with no target read; a missing payload is sent as
      // null.
      deps_.events->emit(event, args.contains("payload") ? args["payload"] : Json(nullptr));
      return Json(nullptr);
    }
    return std::nullopt;
  }
  if (plugin == "path" && command == "resolve_directory") {
    auto directory = text_arg(args, "directory", name);
    if (!directory) return std::unexpected(directory.error());
    // A missing resolver and an empty path from the resolver both end in the unknown-directory
    // error.
    std::string path = deps_.directory ? deps_.directory(*directory) : std::string();
    if (path.empty()) return std::unexpected(name + ": unknown directory `" + *directory + "`");
    return Json(path);
  }
  return std::nullopt;
}

}  // namespace halvek::shell
