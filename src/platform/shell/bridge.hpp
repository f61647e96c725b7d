#pragma once
// The page <-> core bridge: the script injected into the app's page, and the routing of every
// message it posts. Only the top frame of the app's own origin holding this run's token is
// answered; plug-in commands pass the capability set first; the program's own commands go to
// the dispatcher thread. Answers and events reach the page through the main-thread FIFO.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/types.hpp"
#include "platform/invoke/command.hpp"
#include "platform/shell/main_queue.hpp"
#include "platform/shell/plugin.hpp"

namespace halvek::shell {

inline constexpr std::string_view kAppOrigin = "halvek://localhost";
inline constexpr std::string_view kAppUrl = "halvek://localhost/";

// Pages the web view may show: the app's origin, and the empty documents of frames.
bool navigation_allowed(std::string_view uri);
bool is_app_uri(std::string_view uri);

// A fresh random token for this run (hex).
std::string new_token();

// The script injected at document start into the top frame; defines window.__HALVEK__, whose
// softwareRendering says whether the window is drawn without a GPU.
std::string bridge_script(std::string_view token, bool software_rendering = false);

// What the core window and web-view commands act on. Main thread only.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  // Moves the window with the last button press over the web view.
  virtual std::expected<void, std::string> start_dragging() = 0;
  virtual bool is_maximized() = 0;
  virtual void set_zoom(double level) = 0;
};

// The page's event listeners and the emission of events to them.
class EventHub {
 public:
  using Deliver = std::function<void(const std::string& event, const Json& payload)>;
  EventHub(MainQueue& queue, Deliver deliver) : queue_(queue), deliver_(std::move(deliver)) {}

  // Any thread; reaches every listener of the event in the page, after everything posted earlier.
  void emit(std::string event, Json payload);
  // Main thread.
  void listen(const std::string& event, std::uint64_t id);
  void unlisten(std::uint64_t id);
  void reset();  // a new document starts without listeners
  bool has_listener(const std::string& event) const;

 private:
  MainQueue& queue_;
  Deliver deliver_;
  std::map<std::uint64_t, std::string> listeners_;
};

struct BridgeDeps {
  std::string token;
  std::string window_label = "main";
  const context::Context* context = nullptr;  // identity and the authority
  MainQueue* queue = nullptr;
  EventHub* events = nullptr;
  WindowControl* window = nullptr;
  std::shared_ptr<AppHandle> app;
  std::vector<Plugin*> plugins;
  std::function<void(Invocation)> submit;                            // the dispatcher
  std::function<std::string(std::string_view directory)> directory;  // path|resolve_directory
  std::function<bool(Invocation&)> at_once;                          // before `submit`, if set
};

class Bridge {
 public:
  explicit Bridge(BridgeDeps deps) : deps_(std::move(deps)) {}

  // Main thread, for every message the page posts; `page_uri` is the web view's address now.
  // `reply` runs exactly once, on the main thread, in FIFO order with the events, with the text of
  // reply_text: written on the thread that answered, so a large answer costs the main thread
  // only the hand-over. The text is wiped after `reply` returns.
  void on_message(std::string_view text, std::string_view page_uri,
                  std::function<void(const std::string& reply)> reply);

  // The reply the page's shim reads: {"ok": value} or {"err": text}.
  static std::string reply_text(const Answer& answer);

  // Answers whose text reaches this size give the memory they used back to the system.
  static constexpr std::size_t kLargeReply = std::size_t{4} << 20;

 private:
  void route_plugin(const std::string& name, const Json& args, std::function<void(Answer)> respond);
  // nullopt: not a command this shell implements.
  std::optional<Answer> core_command(std::string_view plugin, std::string_view command, const Json& args);

  BridgeDeps deps_;
};

}  // namespace halvek::shell
