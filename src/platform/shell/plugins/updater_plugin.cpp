/*
 * Connects the page's update commands to an Updater built in setup from build-time settings, two
 * HTTP clients and a deb installer. check and download_and_install are posted to the plug-in's
 * SerialQueue, which keeps the main thread free during network and install work. Progress reaches
 * the page as "updater-progress" events.
 */
#include "halvek_updater_settings.hpp"
#include "halvek_version.hpp"
#include "platform/http/client.hpp"
#include "platform/plugins/serial_queue.hpp"
#include "platform/plugins/updater.hpp"
#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

// The endpoint, public key and current version are build-time constants from the generated
// headers.
plugins::UpdaterConfig build_config() {
  return plugins::UpdaterConfig{
      .endpoint = HALVEK_UPDATER_ENDPOINT, .pubkey = HALVEK_UPDATER_PUBKEY, .current_version = HALVEK_VERSION};
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  void setup(PluginHost& host) override {
    // Held weakly, so progress events stop once the application handle is gone instead of keeping
    // it alive.
    std::weak_ptr<AppHandle> app = host.app;
    // Manifest requests time out after 30 seconds. Package downloads get 15 minutes and a response
    // cap of 512 << 20 bytes, which is 512 MiB.
    auto manifest = std::make_shared<http::Client>(http::ClientOptions{.timeout = std::chrono::seconds(30)});
    auto package = std::make_shared<http::Client>(
        http::ClientOptions{.timeout = std::chrono::minutes(15), .max_response_bytes = std::size_t{512} << 20});
    updater_ = std::make_shared<plugins::Updater>(build_config(), manifest, package, plugins::deb_installer(),
                                                  [app](const Json& payload) {
                                                    if (auto a = app.lock()) a->emit("updater-progress", payload);
                                                  });
  }

  void invoke(const std::string& command, const Json&, Respond respond) override {
    auto updater = updater_;
    if (!updater) {
      respond(std::unexpected(std::string("the updater is not set up")));
      return;
    }
    // The granted `download` and `install` are refused: split in two, the package would have to
    // wait between calls outside the one step that verifies and installs it.
    if (command == "check") {
      queue_.post([updater, respond = std::move(respond)] {
        auto found = updater->check();
        if (!found)
          respond(std::unexpected(found.error()));
        else
          respond(*found ? plugins::update_record(**found) : Json(nullptr));
      });
      return;
    }
    if (command == "download_and_install") {
      queue_.post([updater, respond = std::move(respond)] {
        auto done = updater->download_and_install();
        if (!done)
          respond(std::unexpected(done.error()));
        else
          respond(Json(nullptr));
      });
      return;
    }
    respond(std::unexpected("updater command `" + command + "` is not supported"));
  }

 private:
  std::shared_ptr<plugins::Updater> updater_;
  plugins::SerialQueue queue_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace halvek::shell
