/*
 * Tests Updater end to end against a TLS server on loopback that serves a manifest and a package.
 * The Updater uses the real http::Client and an installer callback that records what it received.
 * deb_package_version and deb_installer are tested with real child processes. Fixtures come from
 * tests/fixtures/plugins. Other packages are built with dpkg-deb and signed with a key made at
 * test time. Each UpdaterFlow test gets its own server, probe and event list. Cases that loop
 * build a new Updater each time, so no pending update carries over between them.
 */
#include "platform/plugins/updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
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

// Reads the whole fixture in binary mode; a fixture that cannot be opened yields an empty string.
std::string fixture(const char* name) {
  std::ifstream in(std::string(HALVEK_SOURCE_DIR) + "/tests/fixtures/plugins/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The updater expects keys and signatures as base64 of their text, so fixtures pass through here
// before going into a config or manifest.
std::string b64(const std::string& s) {
  return encoding::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The maker's update server on loopback, over TLS with a certificate of its own.
class FakeUpdateServer {
 public:
  FakeUpdateServer() : cert_(testing::make_self_signed_certificate({"IP:127.0.0.1"})) {
    server_ = std::make_unique<httplib::SSLServer>(cert_->cert_file.c_str(), cert_->key_file.c_str());
    // One handler for every path. It records the path under mutex_, since the server answers on
    // its own threads while the test reads requests().
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.path);
      if (req.path == "/downloads/linux/x86_64/latest.json") {
        res.status = manifest_status_;
        // Any status other than 200 is sent without a body, for example 204 for "no content" and
        // 500 for a server failure.
        if (res.status == 200) res.set_content(manifest_, "application/json");
      } else if (req.path == "/files/halvek_2026.1.14_amd64.deb") {
        res.set_content(package_, "application/vnd.debian.binary-package");
      } else {
        res.status = 404;
      }
    });
    // Stopping waits up to this long for a kept connection; at zero a new connection whose
    // request is late would be dropped too.
    server_->set_keep_alive_timeout(1);
    // Binds a free port on the loopback address only; url() builds addresses with it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread. The constructor then waits until the
    // server reports running, so the first request is not refused.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakeUpdateServer() {
    // stop ends listen_after_bind, after which the thread can be joined.
    server_->stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return cert_->cert_file; }

  // A manifest offering `version` with the package and the given .minisig text.
  void offer(const std::string& version, const std::string& minisig) {
    std::lock_guard lock(mutex_);
    // The manifest always points at the one package path the handler serves, whatever version it
    // offers. The signature text is base64-encoded as the updater expects.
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
  // Every server starts with the fixture package; set_package swaps in tampered or freshly built
  // packages.
  std::string package_ = fixture("package.deb");
  std::vector<std::string> requests_;
};

// What the installer callback saw on its last call: the call count, the file's bytes, the
// permission bits of its directory and its path. After the run the test can check that the
// directory was private and then removed.
struct InstallerProbe {
  int calls = 0;
  std::string bytes;
  unsigned dir_mode = 0;
  std::filesystem::path file;
};

class UpdaterFlow : public ::testing::Test {
 protected:
  std::unique_ptr<Updater> make(UpdaterConfig config, std::optional<std::string> ca_file = std::nullopt) {
    // One client serves both transports. ca_file makes it trust the test certificate; without it
    // the handshake with the self-signed server fails.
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
    // The running version is 2026.1.13 with key-a's public key, against which package.deb.minisig
    // verifies.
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
  // The mode mkdtemp gave the private directory, as the installer saw it.
  EXPECT_EQ(probe_.dir_mode, 0700u);
  EXPECT_FALSE(std::filesystem::exists(probe_.file.parent_path()));  // the private directory is gone
  // Exactly two requests, the manifest and then the package.
  EXPECT_EQ(server_.requests(),
            (std::vector<std::string>{"/downloads/linux/x86_64/latest.json", "/files/halvek_2026.1.14_amd64.deb"}));
  // Started, then one Progress carrying the whole body's length, then Finished.
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0]["event"], "Started");
  EXPECT_EQ(events_[1],
            (json::Json{{"event", "Progress"}, {"data", {{"chunkLength", fixture("package.deb").size()}}}}));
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
  // Flips one bit of byte 200, so the bytes no longer match a signature made over the original.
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
  // Each case gets a fresh Updater and a new check against the server's current manifest and
  // package.
  for (const auto& c : cases) {
    server_.offer("2026.1.14", c.minisig);
    server_.set_package(c.package.value_or(fixture("package.deb")));
    auto updater = make();
    // check succeeds in every case, because the signature is only decoded and verified in
    // download_and_install.
    ASSERT_TRUE(updater->check().value()) << c.what;
    auto r = updater->download_and_install();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // Across all three failures the installer callback was never called.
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
  // 2026.1.13-rc.2 sorts below the running 2026.1.13. The 204 case sends no body at all, so the
  // status alone decides.
  for (const auto& c : cases) {
    server_.offer(c.version, fixture("package.deb.minisig"));
    server_.set_manifest_status(c.status);
    auto updater = make();
    auto found = updater->check();
    ASSERT_TRUE(found) << c.what << ": " << found.error();
    EXPECT_FALSE(*found) << c.what;
    // With nothing offered there is nothing pending, so installation fails.
    EXPECT_FALSE(updater->download_and_install()) << c.what;
  }
  EXPECT_EQ(probe_.calls, 0);
}

// Configuration problems stop check() before any request. The plain-http endpoint is refused by
// the https test before any connection to port 1 is tried.
TEST_F(UpdaterFlow, FailsClosed) {
  server_.offer("2026.1.14", fixture("package.deb.minisig"));
  auto no_key = config();
  no_key.pubkey = "";
  auto plain_http = config();
  plain_http.endpoint = "http://127.0.0.1:1/latest.json";
  auto bad_key = config();
  // A key text that does not decode, so the check fails with "malformed public key".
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
    // rfind(prefix, 0) == 0 tests that the error starts with the prefix; in the
    // untrusted-certificate case the rest is the client's own message.
    EXPECT_EQ(found.error().rfind(c.error_prefix, 0), 0u) << c.what << ": " << found.error();
  }
  server_.set_manifest_status(500);
  EXPECT_EQ(make()->check().error(), "update check failed: the server answered 500");
  // The one recorded request is the one answered with 500. The configuration failures never sent a
  // request, and the untrusted TLS connection never delivered one.
  EXPECT_EQ(server_.requests().size(), 1u);  // only the 500: nothing else reached the server
  EXPECT_EQ(probe_.calls, 0);
}

// A minisign key made for one test, to sign packages built at test time.
class TestSigner {
 public:
  TestSigner() {
    // sodium_init must succeed before other libsodium calls. The key id is 8 random bytes and the
    // key pair a fresh Ed25519 pair.
    EXPECT_GE(sodium_init(), 0);
    randombytes_buf(id_.data(), id_.size());
    crypto_sign_keypair(public_.data(), secret_.data());
  }
  std::string public_key() const {
    // The public key text is base64 of "Ed", the key id and the public key, under an untrusted
    // comment line.
    std::string raw = "Ed" + bytes(id_) + bytes(public_);
    return "untrusted comment: minisign public key of a test\n" + b64(raw) + "\n";
  }
  // The prehashed form, as minisign makes it by default.
  std::string sign(const std::string& data) const {
    // The prehashed form signs a BLAKE2b digest of the whole data rather than the data itself;
    // crypto_generichash_BYTES_MAX selects the 64-byte digest.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                       nullptr, 0);
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_.data());
    const std::string comment = "timestamp:1767225600\tfile:update.deb";
    // The global signature covers the file signature followed by the trusted comment, so the
    // comment cannot be changed without the secret key.
    const std::string global_message = bytes(sig) + comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const std::uint8_t*>(global_message.data()),
                         global_message.size(), secret_.data());
    // "ED" marks the prehashed algorithm, followed by the key id and the file signature.
    return "untrusted comment: signature from a test key\n" + b64("ED" + bytes(id_) + bytes(sig)) +
           "\ntrusted comment: " + comment + "\n" + b64(bytes(global)) + "\n";
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<std::uint8_t, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::array<std::uint8_t, 8> id_{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
};

// A tiny Debian package of `version`, built with dpkg-deb.
std::string build_deb(const std::string& version) {
  // Builds a temporary tree holding DEBIAN/control with the given Version, packs it with dpkg-deb
  // into out.deb, and reads the result back before removing the tree.
  std::string templ = (std::filesystem::temp_directory_path() / "halvek-deb-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(templ.data());
  std::filesystem::create_directories(dir / "root" / "DEBIAN");
  std::ofstream(dir / "root" / "DEBIAN" / "control")
      << "Package: halvek\nVersion: " << version
      << "\nArchitecture: amd64\nMaintainer: Halvek <halvek@localhost>\nDescription: test package\n";
  // Runs through the shell with single-quoted paths. --root-owner-group makes the packed files
  // owned by root, and the build must exit 0.
  const std::string command = "dpkg-deb --root-owner-group --build '" + (dir / "root").string() + "' '" +
                              (dir / "out.deb").string() + "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir / "out.deb", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::filesystem::remove_all(dir);
  return s.str();
}

// Every package is signed with a key made for this test, so each signature verifies and only the
// version checks decide what reaches the installer.
TEST_F(UpdaterFlow, OnlyAPackageOfTheOfferedVersionIsInstalled) {
  const TestSigner signer;
  auto keyed = config();
  keyed.pubkey = b64(signer.public_key());
  const struct {
    const char* what;
    std::string package;
    std::string error;  // empty: installed
  } cases[] = {
      {"the offered version", build_deb("2026.1.14"), ""},
      {"an older package labelled newer", build_deb("2026.1.12"),
       "the update package is version 2026.1.12, not the offered 2026.1.14"},
      {"the running version labelled newer", build_deb("2026.1.13"),
       "the update package is version 2026.1.13, not the offered 2026.1.14"},
      {"a newer package than offered", build_deb("2026.2.0"),
       "the update package is version 2026.2.0, not the offered 2026.1.14"},
      {"a signed file that is no package", std::string(600, 'x'),
       "cannot read the update package's version: not a Debian package"},
  };
  for (const auto& c : cases) {
    // Each case signs its own package bytes, so the manifest's signature always matches what the
    // server sends.
    server_.offer("2026.1.14", signer.sign(c.package));
    server_.set_package(c.package);
    auto updater = make(keyed, server_.ca_file());
    ASSERT_TRUE(updater->check().value()) << c.what;
    // The call count before this case, so each case checks only its own effect on the installer.
    const int calls = probe_.calls;
    auto r = updater->download_and_install();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(probe_.calls, calls + 1) << c.what;
      EXPECT_EQ(probe_.bytes, c.package) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      // A refused package never reaches the installer callback.
      EXPECT_EQ(probe_.calls, calls) << c.what << ": the installer never ran";
    }
  }
}

TEST(DebPackageVersion, ReadsTheControlFieldWithoutAShell) {
  std::string templ = (std::filesystem::temp_directory_path() / "halvek-ver-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(templ.data());
  // A name a shell would act on.
  const auto odd = dir / "a b; touch pwned $(id).deb";
  // A valid package stored under the odd name, so a correct run still reads its version.
  std::ofstream(odd, std::ios::binary) << fixture("package.deb");
  std::ofstream(dir / "text.deb") << "not a package\n";
  const struct {
    std::filesystem::path file;
    std::expected<std::string, std::string> version;
  } cases[] = {
      {std::string(HALVEK_SOURCE_DIR) + "/tests/fixtures/plugins/package.deb", "2026.1.14"},
      {odd, "2026.1.14"},
      {dir / "text.deb", std::unexpected(std::string("not a Debian package"))},
      {dir / "missing.deb", std::unexpected(std::string("not a Debian package"))},
  };
  // dpkg-deb exits nonzero both for a text file and for a missing file, and both are reported as
  // "not a Debian package".
  for (const auto& c : cases) EXPECT_EQ(deb_package_version(c.file), c.version) << c.file;
  // Had the name gone through a shell, the touch would have created "pwned" in dir or in the
  // current directory.
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  std::filesystem::remove_all(dir);
}

// The installer's command line and what each failure of pkexec or apt says, with stand-ins for
// both that behave as the real ones answer.
TEST(DebInstaller, RunsAptThroughPkexecAndSaysWhatStoppedIt) {
  std::string templ = (std::filesystem::temp_directory_path() / "halvek-installer-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(templ.data());
  // Writes a shell script that first appends its own path and each argument, one per line, to the
  // calls file, then runs body; owner_all makes it executable.
  const auto script = [&](const std::string& name, const std::string& body) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" << (dir / "calls").string() << "'\n"
                        << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  const auto apt_ok = script("apt-get-ok", "echo 'Setting up halvek (2026.1.14) ...'; exit 0");
  // Prints the unmet-dependencies header, an indented cause with an indented continuation line,
  // and an "E: " line on standard error, then exits 100.
  const auto apt_unmet = script("apt-get-unmet",
                                "echo 'Reading package lists...'\n"
                                "echo 'Some packages could not be installed. This may mean that you have'\n"
                                "echo 'The following information may help to resolve the situation:'\n"
                                "echo\n"
                                "echo 'The following packages have unmet dependencies:'\n"
                                "echo ' halvek : Depends: libhalvek-extra (>= 2) but it is not installable'\n"
                                "echo '          Depends: libfoo1 but it is not going to be installed'\n"
                                "echo 'E: Unable to correct problems, you have held broken packages.' >&2\n"
                                "exit 100");
  // apt waited the whole timeout and the other package manager still holds the lock.
  const auto apt_locked =
      script("apt-get-locked",
             "echo 'Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process "
             "4242 (unattended-upgr)...'\n"
             "echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)' "
             ">&2\n"
             "echo 'E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process "
             "using it?' >&2\n"
             "exit 100");
  // Hands control to its arguments unchanged, so the installer runs with the package as its
  // argument.
  const auto pkexec_runs = script("pkexec", "exec \"$@\"");
  // Builds a pkexec that prints the message on standard error and exits with the given status,
  // without running the installer.
  const auto pkexec_says = [&](const std::string& name, const std::string& message, int code) {
    return script(name, "printf '" + message + "\\n' >&2; exit " + std::to_string(code));
  };
  const struct {
    const char* what;
    InstallerPrograms programs;
    std::expected<void, std::string> result;
  } cases[] = {
      {"installed", {pkexec_runs, apt_ok}, {}},
      {"pkexec missing",
       {dir / "no-pkexec", apt_ok},
       std::unexpected("cannot start the installer: " + (dir / "no-pkexec").string() +
                       " is missing (install the package pkexec)")},
      {"dismissed",
       {pkexec_says("dismissed", "Error executing command as another user: Request dismissed", 126), apt_ok},
       std::unexpected(std::string("the authentication was dismissed: nothing was installed"))},
      {"refused",
       {pkexec_says("refused",
                    "Error executing command as another user: Not authorized\\n\\nThis incident has been reported.",
                    127),
        apt_ok},
       std::unexpected(std::string("the installation was not authorised"))},
      {"no agent",
       {pkexec_says("no-agent", "Error executing command as another user: No authentication agent found.", 127),
        apt_ok},
       std::unexpected(std::string("no authentication agent is running, so the installation cannot be authorised"))},
      {"no agent, no terminal",
       {pkexec_says("no-tty",
                    "Error creating textual authentication agent: Error opening current controlling terminal for the "
                    "process (`/dev/tty'\\''): No such device or address",
                    127),
        apt_ok},
       std::unexpected(std::string("no authentication agent is running, so the installation cannot be authorised"))},
      {"polkit unreachable",
       {pkexec_says("no-polkit",
                    "Error checking for authorization org.freedesktop.policykit.exec: GDBus.Error:"
                    "org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.PolicyKit1 was not provided",
                    127),
        apt_ok},
       std::unexpected(std::string(
           "the authorisation service could not be reached: Error checking for authorization "
           "org.freedesktop.policykit.exec: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
           "org.freedesktop.PolicyKit1 was not provided"))},
      {"installer missing",
       {pkexec_says("no-installer", "Cannot run program /usr/libexec/halvek/install-update: No such file or directory",
                    127),
        apt_ok},
       std::unexpected(std::string("pkexec could not start the package manager: Cannot run program "
                                   "/usr/libexec/halvek/install-update: No such file or directory"))},
      {"dependencies unmet",
       {pkexec_runs, apt_unmet},
       std::unexpected(std::string(
           "the package manager could not install the update (status 100): halvek : Depends: libhalvek-extra (>= 2) "
           "but it is not installable; Depends: libfoo1 but it is not going to be installed (Unable to correct "
           "problems, you have held broken packages.)"))},
      {"dpkg lock held",
       {pkexec_runs, apt_locked},
       std::unexpected(std::string("the package manager could not install the update (status 100): another package "
                                   "manager is running (it holds the dpkg lock): let it finish, then install the "
                                   "update again"))},
      {"killed",
       {script("killed", "kill -9 $$"), apt_ok},
       std::unexpected(std::string("the installer was interrupted"))},
  };
  // The contents do not matter, since no script reads the package file.
  const auto package = dir / "halvek_2026.1.14_amd64.deb";
  std::ofstream(package) << "package";
  // The "killed" case's pkexec ends itself with SIGKILL, so its status is not an exit and reads as
  // interrupted.
  for (const auto& c : cases) {
    // The calls file is reset before each case so it only ever holds one run.
    std::filesystem::remove(dir / "calls");
    EXPECT_EQ(deb_installer(c.programs)(package), c.result) << c.what;
  }
  // The last successful run's command line, as pkexec and then apt received it.
  std::filesystem::remove(dir / "calls");
  ASSERT_TRUE(deb_installer({pkexec_runs, apt_ok})(package));
  std::ifstream calls(dir / "calls");
  std::stringstream recorded;
  recorded << calls.rdbuf();
  const std::string installer_line = apt_ok.string() + "\n" + package.string() + "\n";
  // pkexec records its own path, the installer and the package; the installer then records its
  // path and the package. So the expected text is pkexec's line followed by the installer line
  // twice.
  EXPECT_EQ(recorded.str(), pkexec_runs.string() + "\n" + installer_line + installer_line);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvek::plugins
