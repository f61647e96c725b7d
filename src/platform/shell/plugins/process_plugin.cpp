#include "platform/plugins/restart.hpp"
#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  // Both taken at start-up: after a package upgrade /proc/self/exe names the deleted old file,
  // while the saved path names the new one.
  void setup(PluginHost& host) override {
    executable_ = host.executable;
    arguments_ = plugins::own_arguments();
  }

  void invoke(const std::string& command, const Json&, Respond respond) override {
    if (command != "restart") {
      respond(std::unexpected("process command `" + command + "` is not supported"));
      return;
    }
    auto failed = plugins::restart_process(executable_, arguments_);
    respond(std::unexpected(failed ? std::string("restart failed") : failed.error()));
  }

 private:
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace halvek::shell
