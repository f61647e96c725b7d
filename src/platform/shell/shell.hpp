#pragma once
// The window shell: one frameless GTK 3 window with a WebKitGTK 4.1 web view that shows the
// embedded interface over halvek://localhost/, and the bridge between the page and the core.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/context/types.hpp"
#include "platform/shell/dispatcher.hpp"
#include "platform/shell/plugin.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace halvek::shell {

struct Options {
  // WebDriver automation; honoured only in builds made with HALVEK_AUTOMATION.
  bool automation = false;
  // --help and --version: print and end before any window is made.
  bool help = false;
  bool version = false;
  // The first argument that is none of these: the usage text on standard error, status 2.
  std::optional<std::string> unknown;
  // Seams for the benchmark: a script injected after the bridge's, and a hook once the window
  // and web view exist (main thread).
  std::string extra_user_script;
  std::function<void(GtkWindow*, WebKitWebView*)> on_created;
};

// Options from `args`, the arguments after the program's name ("--automation", "--help" or
// "-h", "--version").
Options options_from_arguments(std::span<const std::string> args);
// The same, from this process's command line.
Options options_from_command_line();

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(CommandHandler handler);
  // Optional: asked first for every invocation of the page, on the main thread.
  Builder& at_once_handler(AtOnceHandler handler);

  // On the main thread: builds the window, the web view and the plug-ins and runs the GTK loop
  // until the window closes (then 0), or the shell's error when it cannot build them.
  std::expected<int, std::string> run(context::Context context, Options options = {}) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  AtOnceHandler at_once_;
};

}  // namespace halvek::shell
