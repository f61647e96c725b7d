/*
 * Runs the page's file-system commands against a PathScope that is shared with the dialog plug-in.
 * Each call is posted to the plug-in's SerialQueue, where run_fs_command does the work and its
 * result or exception becomes the single answer.
 */
#include "platform/plugins/fs_commands.hpp"
#include "platform/plugins/serial_queue.hpp"
#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  // The dialog plug-in adds picked paths through host.fs_scope, so both must hold one scope.
  void setup(PluginHost& host) override {
    // Reuses a PathScope already in the host. A missing scope, or one of another type, is
    // replaced, so that host.fs_scope and this plug-in hold the same object.
    scope_ = std::dynamic_pointer_cast<plugins::PathScope>(host.fs_scope);
    if (!scope_) {
      scope_ = std::make_shared<plugins::PathScope>();
      host.fs_scope = scope_;
    }
  }

  void invoke(const std::string& command, const Json& args, Respond respond) override {
    // Copied so the queued task keeps the scope alive.
    auto scope = scope_;
    if (!scope) {
      respond(std::unexpected(std::string("the file-system scope is not set up")));
      return;
    }
    queue_.post([scope, command, args, respond = std::move(respond)] {
      Answer answer;
      try {
        answer = plugins::run_fs_command(*scope, command, args);
      } catch (const std::exception& e) {
        answer = std::unexpected(std::string("file-system failure: ") + e.what());
      }
      respond(std::move(answer));
    });
  }

 private:
  std::shared_ptr<plugins::PathScope> scope_;
  plugins::SerialQueue queue_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace halvek::shell
