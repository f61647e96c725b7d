#pragma once
// The self-update: check the manifest at the configured endpoint, and download, verify and
// install a newer package. It fails closed: nothing is installed unless its minisign signature
// verifies against the configured key and the package's own version is the offered one (the
// signature covers the file, not the manifest's label), and the installer gets exactly the
// verified bytes, from a directory only this process can write.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/plugins/update_manifest.hpp"

namespace halvek::plugins {

struct UpdaterConfig {
  std::string endpoint;  // https URL, may hold {{target}} and {{arch}}
  std::string pubkey;    // Base64 of the minisign public key text
  std::string current_version;
  std::string target = "linux";
  std::string arch = "x86_64";
};

struct UpdateFound {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;
};

// {version, currentVersion, date, body}, as the page reads it.
json::Json update_record(const UpdateFound& update);

// The Version field of a Debian package file, as `dpkg-deb --field FILE Version` reads it.
std::expected<std::string, std::string> deb_package_version(const std::filesystem::path& package);

// Installs a verified package file; answers the failure text.
using Installer = std::function<std::expected<void, std::string>(const std::filesystem::path& package)>;
// The programs the installer runs, by absolute path: as root they must not depend on PATH.
struct InstallerPrograms {
  std::filesystem::path pkexec = "/usr/bin/pkexec";
  // The package's own installer (packaging/install-update): `apt-get install <package>`, which
  // also installs whatever the package's Depends name that is missing, after waiting a bounded
  // while for the dpkg lock. pkexec authorises it under the action com.halvek.update, whose
  // prompt names the update.
  std::filesystem::path installer = "/usr/libexec/halvek/install-update";
};
// `pkexec install-update <package>`. A failure names what stopped it (pkexec missing, the
// authorisation dismissed, refused or unreachable, no authentication agent, apt's own error with
// its cause, another package manager holding the lock).
Installer deb_installer(InstallerPrograms programs = {});

// Receives each "updater-progress" payload: {event: "Started"|"Progress"|"Finished", data}.
using ProgressSink = std::function<void(const json::Json& payload)>;

class Updater {
 public:
  Updater(UpdaterConfig config, std::shared_ptr<const http::Transport> manifest_transport,
          std::shared_ptr<const http::Transport> package_transport, Installer installer, ProgressSink progress);

  // The newer update, or nullopt. Remembers it for download_and_install. Any thread.
  std::expected<std::optional<UpdateFound>, std::string> check();
  // Installs the update the last check found. Any thread; one installation at a time.
  std::expected<void, std::string> download_and_install();

 private:
  UpdaterConfig config_;
  std::shared_ptr<const http::Transport> manifest_transport_;
  std::shared_ptr<const http::Transport> package_transport_;
  Installer installer_;
  ProgressSink progress_;
  std::mutex mutex_;  // guards pending_
  std::mutex install_mutex_;
  std::optional<UpdateFound> pending_;
};

}  // namespace halvek::plugins
