/*
 * Runs the page's store commands against the run's StoreRegistry. Each call is posted to the
 * plug-in's SerialQueue, and run_store_command's result, or a caught exception turned into an
 * error, is the one answer.
 */
#include "platform/plugins/serial_queue.hpp"
#include "platform/plugins/store_commands.hpp"
#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

class StorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }
  void setup(PluginHost& host) override { stores_ = host.stores; }

  void invoke(const std::string& command, const Json& args, Respond respond) override {
    // Copied so the queued task keeps the registry alive even if stores_ changes.
    auto stores = stores_;
    if (!stores) {
      respond(std::unexpected(std::string("the store directory is not available")));
      return;
    }
    // Off the main thread for the disk, in the page's order so a save sees the sets before it.
    queue_.post([stores, command, args, respond = std::move(respond)] {
      Answer answer;
      try {
        answer = plugins::run_store_command(*stores, command, args);
      } catch (const std::exception& e) {
        answer = std::unexpected(std::string("store failure: ") + e.what());
      }
      respond(std::move(answer));
    });
  }

 private:
  std::shared_ptr<store::StoreRegistry> stores_;
  plugins::SerialQueue queue_;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace halvek::shell
