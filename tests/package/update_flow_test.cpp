// The update path over the real package: scripts/update-manifest.sh signs the package with the
// test's throw-away key and writes the manifest, a loopback HTTPS server serves both, and the
// updater checks, downloads and hands the package to a recording installer.
//
// HALVEK_PACKAGE_WORK names what tests/package/build.sh made.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/json/json.hpp"
#include "platform/plugins/updater.hpp"
#include "support/tls_cert.hpp"

namespace halvek {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text up to the first newline; with none, find gives npos and substr keeps the whole text.
std::string first_line(const fs::path& path) {
  std::string text = read_file(path);
  return text.substr(0, text.find('\n'));
}

// Single-quotes s for the shell; each quote inside becomes '\'' (close, escaped quote, reopen), so
// it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output of a shell command that must succeed.
std::string run(const std::string& command) {
  // popen runs the command through the shell, so every argument built from a path must go through
  // quoted().
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) ADD_FAILURE() << "cannot run " << command;
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose gives the wait status, which must show a normal exit with code 0.
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

// What the package build left: the running version, the next one, the trusted public key, and one
// package file per version.
struct Work {
  fs::path dir;
  std::string version, next, pubkey;
  std::map<std::string, fs::path> packages;  // by version
  // at() throws for a version that is not one of the two.
  fs::path package(const std::string& v) const { return packages.at(v); }
  fs::path secret_key() const { return dir / "key" / "test.key"; }
};

// An empty Work when the variable is unset, which SetUp turns into a skip; each file contributes
// only its first line.
Work work() {
  const char* dir = std::getenv("HALVEK_PACKAGE_WORK");
  if (dir == nullptr) return {};
  Work w{dir};
  w.version = first_line(w.dir / "version");
  w.next = first_line(w.dir / "next-version");
  w.pubkey = first_line(w.dir / "pubkey");
  w.packages[w.version] = first_line(w.dir / "package");
  w.packages[w.next] = first_line(w.dir / "next-package");
  return w;
}

// The maker's update server on loopback: the manifest at the updater's path and the packages
// under /files/.
class UpdateServer {
 public:
  UpdateServer() : cert_(testing::make_self_signed_certificate({"IP:127.0.0.1"})) {
    server_ = std::make_unique<httplib::SSLServer>(cert_->cert_file.c_str(), cert_->key_file.c_str());
    // One handler for every path; each request path is recorded under the lock, in arrival order,
    // so tests can check exactly what was fetched.
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.path);
      // The endpoint template with target linux and arch x86_64 filled in.
      if (req.path == "/downloads/linux/x86_64/latest.json") {
        res.set_content(manifest_, "application/json");
      } else if (auto f = files_.find(req.path); f != files_.end()) {
        res.set_content(f->second, "application/vnd.debian.binary-package");
      } else {
        res.status = 404;
      }
    });
    // Binding first gives the port before the listening thread starts, and the wait below keeps a
    // test from connecting before the server runs.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~UpdateServer() {
    // stop() must come before join(), or listen_after_bind never returns and the join blocks.
    server_->stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return cert_->cert_file; }
  void set_manifest(std::string text) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(text);
  }
  // A later call for the same path replaces the earlier body, which the signature cases rely on.
  void serve(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
  }
  // A copy taken under the lock, since the server thread may still append.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Declared before server_, so the certificate files are destroyed after the server that reads
  // them.
  std::unique_ptr<testing::TlsCertificate> cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string manifest_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> requests_;
};

class UpdatePath : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder holding copies of both packages.
  void SetUp() override {
    if (work_.dir.empty()) GTEST_SKIP() << "HALVEK_PACKAGE_WORK is not set";
    char templ[] = "/tmp/halvek-update-path-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    tmp_ = templ;
    // Signed copies here: the signatures land beside the package, not in the shared tree.
    for (const auto& v : {work_.version, work_.next})
      fs::copy_file(work_.package(v), tmp_ / work_.package(v).filename());
  }
  void TearDown() override {
    std::error_code ec;
    // tmp_ stays empty when the test was skipped before mkdtemp.
    if (!tmp_.empty()) fs::remove_all(tmp_, ec);
  }

  fs::path copy(const std::string& version) const { return tmp_ / work_.package(version).filename(); }
  // The path the server serves a package at: its file name under /files/.
  std::string file_path(const std::string& version) const { return "/files/" + copy(version).filename().string(); }

  // The manifest the release step writes for the package of `version`, served at `file_path`.
  json::Json manifest(const std::string& version, const fs::path& key) {
    // HALVEK_SOURCE_DIR joins the literal at compile time; the script's standard output is the
    // manifest JSON, signed for the copy in tmp_.
    const std::string text = run("'" HALVEK_SOURCE_DIR "/scripts/update-manifest.sh' " + quoted(copy(version)) + " " +
                                 quoted(key) + " " + quoted(server_.url(file_path(version))));
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    // A null Json on failure, so the test goes on and fails on its later checks.
    return parsed ? *parsed : json::Json();
  }

  std::unique_ptr<plugins::Updater> updater() { return updater(work_.version); }
  // A fresh updater per call: both clients trust only the loopback certificate, the package client
  // allows 15 minutes and 512 MiB, and the installer only counts calls and keeps the bytes it was
  // handed.
  std::unique_ptr<plugins::Updater> updater(const std::string& current_version) {
    auto manifest_client =
        std::make_shared<http::Client>(http::ClientOptions{.timeout = 60s, .ca_file = server_.ca_file()});
    auto package_client =
        std::make_shared<http::Client>(http::ClientOptions{.timeout = std::chrono::minutes(15),
                                                           .max_response_bytes = std::size_t{512} << 20,
                                                           .ca_file = server_.ca_file()});
    return std::make_unique<plugins::Updater>(
        plugins::UpdaterConfig{.endpoint = server_.url("/downloads/{{target}}/{{arch}}/latest.json"),
                               .pubkey = work_.pubkey,
                               .current_version = current_version},
        manifest_client, package_client,
        [this](const fs::path& file) -> std::expected<void, std::string> {
          ++installs_;
          installed_ = read_file(file);
          return {};
        },
        nullptr);
  }

  // Members are built in order: work_ before tmp_ and server_, so a server runs even for a skipped
  // test.
  Work work_ = work();
  fs::path tmp_;
  UpdateServer server_;
  int installs_ = 0;
  std::string installed_;
};

// A rightly signed next version must reach the installer unchanged, with exactly one manifest
// fetch and one package fetch.
TEST_F(UpdatePath, TheInstallerGetsExactlyThePackagesBytes) {
  server_.set_manifest(json::dump(manifest(work_.next, work_.secret_key())));
  const std::string package = read_file(copy(work_.next));
  server_.serve(file_path(work_.next), package);

  auto u = updater();
  auto found = u->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found) << "no update offered";
  EXPECT_EQ((*found)->version, work_.next);
  EXPECT_EQ((*found)->current_version, work_.version);

  auto installed = u->download_and_install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installs_, 1);
  EXPECT_EQ(installed_.size(), package.size());
  EXPECT_TRUE(installed_ == package) << "the installer got other bytes than the package";
  // Exactly two requests, in this order: download_and_install does not fetch the manifest again.
  EXPECT_EQ(server_.requests(),
            (std::vector<std::string>{"/downloads/linux/x86_64/latest.json", file_path(work_.next)}));
}

// Three signature mismatches, each of which must be offered by check and then refused before
// installing.
TEST_F(UpdatePath, ASignatureForOtherBytesNeverReachesTheInstaller) {
  const std::string next = read_file(copy(work_.next));
  const std::string current = read_file(copy(work_.version));
  const json::Json good = manifest(work_.next, work_.secret_key());
  // A valid signature with the same key, over the other package.
  const json::Json other_package = manifest(work_.version, work_.secret_key());
  // The right package signed with a key the program does not trust.
  const fs::path stranger = tmp_ / "stranger";
  run("minisign -G -W -f -p " + quoted(stranger.string() + ".pub") + " -s " + quoted(stranger.string() + ".key") +
      " >/dev/null");
  const json::Json stranger_manifest = manifest(work_.next, stranger.string() + ".key");

  // Where the manifest keeps the linux x86_64 signature.
  const auto signature_of = [](const json::Json& m) { return m["platforms"]["linux-x86_64"]["signature"]; };
  json::Json swapped = good;
  swapped["platforms"]["linux-x86_64"]["signature"] = signature_of(other_package);
  const struct {
    const char* what;
    json::Json manifest;
    std::string served;
  } cases[] = {
      {"the other package's signature", swapped, next},
      {"the other package served under the signed one's name", good, current},
      {"a key the program does not trust", stranger_manifest, next},
  };
  // Every case replaces the manifest and the served body and uses a new updater, so nothing
  // carries over between cases.
  for (const auto& c : cases) {
    server_.set_manifest(json::dump(c.manifest));
    server_.serve(file_path(work_.next), c.served);
    auto u = updater();
    auto found = u->check();
    ASSERT_TRUE(found) << c.what << ": " << found.error();
    ASSERT_TRUE(*found) << c.what;
    auto installed = u->download_and_install();
    ASSERT_FALSE(installed) << c.what;
    // The refusal must name the signature, not some other failure.
    EXPECT_NE(installed.error().find("signature"), std::string::npos) << c.what << ": " << installed.error();
  }
  // No case may have reached the installer.
  EXPECT_EQ(installs_, 0);
}

// The running version's own package, rightly signed, offered under the next version's label.
TEST_F(UpdatePath, ASignedPackageOfAnotherVersionNeverReachesTheInstaller) {
  // The current version's manifest, signed rightly, relabelled as the next version while still
  // pointing at the current package's file.
  json::Json relabelled = manifest(work_.version, work_.secret_key());
  relabelled["version"] = work_.next;
  server_.set_manifest(json::dump(relabelled));
  server_.serve(file_path(work_.version), read_file(copy(work_.version)));

  auto u = updater();
  auto found = u->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found) << "no update offered";
  auto installed = u->download_and_install();
  ASSERT_FALSE(installed);
  // The error must name the package's own version and the version offered.
  EXPECT_NE(installed.error().find("version " + work_.version + ", not the offered " + work_.next), std::string::npos)
      << installed.error();
  EXPECT_EQ(installs_, 0);
}

// Once installed, the update's program is the version it was offered as, so the same manifest
// offers nothing any more.
TEST_F(UpdatePath, AnInstalledUpdateIsNeverOfferedAgain) {
  server_.set_manifest(json::dump(manifest(work_.next, work_.secret_key())));
  server_.serve(file_path(work_.next), read_file(copy(work_.next)));
  // The next package is unpacked here only to run its binary.
  const fs::path root = tmp_ / "installed";
  run("dpkg-deb -x " + quoted(copy(work_.next)) + " " + quoted(root));
  // The built tree reports the running version, so the two binaries differ.
  EXPECT_EQ(run(quoted(work_.dir / "root/usr/bin/halvek") + " --version"), "halvek " + work_.version + "\n");
  const std::string reported = run(quoted(root / "usr/bin/halvek") + " --version");
  EXPECT_EQ(reported, "halvek " + work_.next + "\n");
  // Drops the "halvek " prefix and the trailing newline, leaving the version the installed program
  // would report.
  std::string installed_version = reported.substr(reported.find(' ') + 1);
  if (!installed_version.empty() && installed_version.back() == '\n') installed_version.pop_back();

  // The same manifest is checked from both versions: offered before the update, nothing after it.
  auto before = updater(work_.version)->check();
  ASSERT_TRUE(before) << before.error();
  ASSERT_TRUE(*before) << "the update is not offered to the version before it";
  auto after = updater(installed_version)->check();
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(*after) << "offered again to " << installed_version << ": " << (*after)->version;
}

}  // namespace
}  // namespace halvek
