#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

class Stub final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }
  void invoke(const std::string& command, const Json&, Respond respond) override {
    respond(std::unexpected("plugin store: command " + command + " is not available yet"));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<Stub>(); }

}  // namespace halvek::shell
