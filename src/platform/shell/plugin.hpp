#pragma once
// A shell plug-in: the commands named "plugin:<name>|<command>". The bridge checks the
// capability set before it calls a plug-in; plug-ins check their own scopes.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invoke/command.hpp"
#include "platform/plugins/fs_scope.hpp"

typedef struct _GtkWindow GtkWindow;

namespace halvek::shell {

using plugins::FsScope;

// What the shell hands every plug-in. Lives as long as the application.
struct PluginHost {
  GtkWindow* window = nullptr;                   // parent for native dialogs (main thread only)
  std::shared_ptr<AppHandle> app;                // events and the store files
  std::shared_ptr<store::StoreRegistry> stores;  // the store directory of this run
  std::shared_ptr<FsScope> fs_scope;
  std::filesystem::path executable;  // resolved at start-up, for restart
};

using Respond = std::function<void(Answer)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  // "updater", "process", "dialog", "store", "opener", "fs".
  virtual std::string_view name() const = 0;
  // Called on the GTK main thread once the window exists.
  virtual void setup(PluginHost& host) { (void)host; }
  // Called on the GTK main thread with an allowed command; answers exactly once, from any thread.
  virtual void invoke(const std::string& command, const Json& args, Respond respond) = 0;
};

// The six plug-ins, each with its defaults, in start-up order.
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_store_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_fs_plugin();

}  // namespace halvek::shell
