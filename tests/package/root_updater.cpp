// The program's self-update as its updater runs it, for a Debian root without a window: the
// updater with the release's endpoint, key and the installed program's version, the same
// clients (the system's trust store), and the real installer (`pkexec install-update`, which runs
// `apt-get install`).
//
// usage: halvek_package_root_updater ENDPOINT PUBKEY CURRENT_VERSION check|install
//   check    prints "offered VERSION" or "nothing offered"
//   install  checks, then downloads, verifies and installs the offered package
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/http/client.hpp"
#include "platform/plugins/updater.hpp"

int main(int argc, char** argv) {
  using namespace halvek;
  const std::string action = argc == 5 ? argv[4] : "";
  if (action != "check" && action != "install") {
    std::fprintf(stderr, "usage: halvek_package_root_updater ENDPOINT PUBKEY CURRENT_VERSION check|install\n");
    return 2;
  }
  auto manifest = std::make_shared<http::Client>(http::ClientOptions{.timeout = std::chrono::seconds(30)});
  auto package = std::make_shared<http::Client>(
      http::ClientOptions{.timeout = std::chrono::minutes(15), .max_response_bytes = std::size_t{512} << 20});
  plugins::Updater updater(plugins::UpdaterConfig{.endpoint = argv[1], .pubkey = argv[2], .current_version = argv[3]},
                           manifest, package, plugins::deb_installer(), nullptr);
  auto found = updater.check();
  if (!found) {
    std::fprintf(stderr, "check: %s\n", found.error().c_str());
    return 1;
  }
  if (!*found) {
    std::printf("nothing offered\n");
    return 0;
  }
  std::printf("offered %s\n", (*found)->version.c_str());
  if (action == "check") return 0;
  std::fflush(stdout);
  auto installed = updater.download_and_install();
  if (!installed) {
    std::fprintf(stderr, "install: %s\n", installed.error().c_str());
    return 1;
  }
  std::printf("installed %s\n", (*found)->version.c_str());
  return 0;
}
