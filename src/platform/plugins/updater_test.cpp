#include "platform/plugins/updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/encoding/base64.hpp"
#include "support/tls_cert.hpp"

namespace halvek::plugins {
namespace {
using namespace std::chrono_literals;

std::string fixture(const char* name) {
  std::ifstream in(std::string(HALVEK_SOURCE_DIR) + "/tests/fixtures/plugins/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string b64(const std::string& s) {
  return encoding::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The maker's update server on loopback, over TLS with a certificate of its own.
class FakeUpdateServer {
 public:
  FakeUpdateServer() : cert_(testing::make_self_signed_certificate({"IP:127.0.0.1"})) {
    server_ = std::make_unique<httplib::SSLServer>(cert_->cert_file.c_str(), cert_->key_file.c_str());
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.path);
      if (req.path == "/downloads/linux/x86_64/latest.json") {
        res.status = manifest_status_;
        if (res.status == 200) res.set_content(manifest_, "application/json");
      } else if (req.path == "/files/halvek_2026.1.14_amd64.deb") {
        res.set_content(package_, "application/vnd.debian.binary-package");
      } else {
        res.status = 404;
      }
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakeUpdateServer() {
    server_->stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return cert_->cert_file; }

  // A manifest offering `version` with the package and the given .minisig text.
  void offer(const std::string& version, const std::string& minisig) {
    std::lock_guard lock(mutex_);
    manifest_ = json::dump(
        {{"version", version},
         {"notes", "Release notes"},
         {"pub_date", "2026-01-20T10:00:00Z"},
         {"platforms",
          {{"linux-x86_64", {{"url", url("/files/halvek_2026.1.14_amd64.deb")}, {"signature", b64(minisig)}}}}}});
  }
  void set_manifest_status(int status) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
  }
  void set_package(std::string bytes) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::unique_ptr<testing::TlsCertificate> cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string manifest_;
  int manifest_status_ = 200;
  std::string package_ = fixture("package.deb");
  std::vector<std::string> requests_;
};

struct InstallerProbe {
  int calls = 0;
  std::string bytes;
  unsigned dir_mode = 0;
  std::filesystem::path file;
};

class UpdaterFlow : public ::testing::Test {
 protected:
  std::unique_ptr<Updater> make(UpdaterConfig config, std::optional<std::string> ca_file = std::nullopt) {
    auto client = std::make_shared<http::Client>(http::ClientOptions{.timeout = 10s, .ca_file = ca_file});
    return std::make_unique<Updater>(
        std::move(config), client, client,
        [this](const std::filesystem::path& file) -> std::expected<void, std::string> {
          ++probe_.calls;
          probe_.file = file;
          std::ifstream in(file, std::ios::binary);
          std::stringstream s;
          s << in.rdbuf();
          probe_.bytes = s.str();
          struct stat st {};
          ::stat(file.parent_path().c_str(), &st);
          probe_.dir_mode = st.st_mode & 0777;
          return {};
        },
        [this](const json::Json& payload) { events_.push_back(payload); });
  }
  UpdaterConfig config() const {
    return {.endpoint = server_.url("/downloads/{{target}}/{{arch}}/latest.json"),
            .pubkey = b64(fixture("key-a.pub")),
            .current_version = "2026.1.13"};
  }
  std::unique_ptr<Updater> make() { return make(config(), server_.ca_file()); }

  FakeUpdateServer server_;
  InstallerProbe probe_;
  std::vector<json::Json> events_;
};

TEST_F(UpdaterFlow, ANewerVersionIsOfferedAndItsVerifiedPackageInstalled) {
  server_.offer("2026.1.14", fixture("package.deb.minisig"));
  auto updater = make();
  auto found = updater->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ(update_record(**found), json::Json::parse(R"({"version":"2026.1.14","currentVersion":"2026.1.13",
                                                          "date":"2026-01-20T10:00:00Z","body":"Release notes"})"));

  auto installed = updater->download_and_install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(probe_.calls, 1);
  EXPECT_EQ(probe_.bytes, fixture("package.deb"));
  EXPECT_EQ(probe_.dir_mode, 0700u);
  EXPECT_FALSE(std::filesystem::exists(probe_.file.parent_path()));  // the private directory is gone
  EXPECT_EQ(server_.requests(),
            (std::vector<std::string>{"/downloads/linux/x86_64/latest.json", "/files/halvek_2026.1.14_amd64.deb"}));
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0]["event"], "Started");
  EXPECT_EQ(events_[1], json::Json::parse(R"({"event":"Progress","data":{"chunkLength":4150}})"));
  EXPECT_EQ(events_[2]["event"], "Finished");

  // Installed once; a second call has nothing to install.
  EXPECT_EQ(updater->download_and_install().error(), "no update available; check for updates first");
}

TEST_F(UpdaterFlow, TheLegacySignatureFormIsAcceptedToo) {
  server_.offer("2026.1.14", fixture("package.deb.legacy.minisig"));
  auto updater = make();
  ASSERT_TRUE(updater->check().value());
  ASSERT_TRUE(updater->download_and_install());
  EXPECT_EQ(probe_.bytes, fixture("package.deb"));
}

TEST_F(UpdaterFlow, ABadSignatureNeverReachesTheInstaller) {
  std::string tampered = fixture("package.deb");
  tampered[200] ^= 0x20;
  const struct {
    const char* what;
    std::string minisig;
    std::optional<std::string> package;
    std::string error;
  } cases[] = {
      {"another key", fixture("package.deb.key-b.minisig"), std::nullopt,
       "update signature verification failed: the signature was made with another key (key id mismatch)"},
      {"tampered package", fixture("package.deb.minisig"), tampered,
       "update signature verification failed: the signature does not match the file"},
      {"not a signature", "hello", std::nullopt, "invalid update signature: malformed signature"},
  };
  for (const auto& c : cases) {
    server_.offer("2026.1.14", c.minisig);
    server_.set_package(c.package.value_or(fixture("package.deb")));
    auto updater = make();
    ASSERT_TRUE(updater->check().value()) << c.what;
    auto r = updater->download_and_install();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  EXPECT_EQ(probe_.calls, 0);
}

TEST_F(UpdaterFlow, NoUpdateWhenTheServerHasNothingNewer) {
  const struct {
    const char* what;
    std::string version;
    int status;
  } cases[] = {{"same version", "2026.1.13", 200},
               {"older version", "2025.12.1", 200},
               {"pre-release of the running version", "2026.1.13-rc.2", 200},
               {"no content", "2026.1.14", 204}};
  for (const auto& c : cases) {
    server_.offer(c.version, fixture("package.deb.minisig"));
    server_.set_manifest_status(c.status);
    auto updater = make();
    auto found = updater->check();
    ASSERT_TRUE(found) << c.what << ": " << found.error();
    EXPECT_FALSE(*found) << c.what;
    EXPECT_FALSE(updater->download_and_install()) << c.what;
  }
  EXPECT_EQ(probe_.calls, 0);
}

TEST_F(UpdaterFlow, FailsClosed) {
  server_.offer("2026.1.14", fixture("package.deb.minisig"));
  auto no_key = config();
  no_key.pubkey = "";
  auto plain_http = config();
  plain_http.endpoint = "http://127.0.0.1:1/latest.json";
  auto bad_key = config();
  bad_key.pubkey = b64("untrusted comment: x\nnot a key\n");
  auto no_endpoint = config();
  no_endpoint.endpoint = "";
  const struct {
    const char* what;
    UpdaterConfig config;
    std::optional<std::string> ca_file;
    std::string error_prefix;
  } cases[] = {
      {"no public key", no_key, server_.ca_file(), "the updater public key is not configured"},
      {"unusable public key", bad_key, server_.ca_file(), "the updater public key is not usable: malformed public key"},
      {"plain http", plain_http, server_.ca_file(), "the update endpoint must use https"},
      {"no endpoint", no_endpoint, server_.ca_file(), "the update endpoint is not configured"},
      {"untrusted certificate", config(), std::nullopt, "update check failed: "},
  };
  for (const auto& c : cases) {
    auto updater = make(c.config, c.ca_file);
    auto found = updater->check();
    ASSERT_FALSE(found) << c.what;
    EXPECT_EQ(found.error().rfind(c.error_prefix, 0), 0u) << c.what << ": " << found.error();
  }
  server_.set_manifest_status(500);
  EXPECT_EQ(make()->check().error(), "update check failed: the server answered 500");
  EXPECT_EQ(server_.requests().size(), 1u);  // only the 500: nothing else reached the server
  EXPECT_EQ(probe_.calls, 0);
}

}  // namespace
}  // namespace halvek::plugins
