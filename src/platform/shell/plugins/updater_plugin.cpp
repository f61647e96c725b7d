#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

class Stub final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  void invoke(const std::string& command, const Json&, Respond respond) override {
    respond(std::unexpected("plugin updater: command " + command + " is not available yet"));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<Stub>(); }

}  // namespace halvek::shell
