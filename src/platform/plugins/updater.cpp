/*
 * Implements the self-update over injected HTTP transports, with minisign checks and child
 * processes started through posix_spawn. check() validates the configuration, fetches the manifest
 * from the expanded endpoint, and stores a strictly newer platform entry in pending_ under mutex_.
 * download_and_install() holds install_mutex_ and copies pending_. It downloads and verifies the
 * package, writes the verified bytes into a fresh file in a private temporary directory, and
 * confirms with dpkg-deb that the package's Version is the offered one and newer than the running
 * one. Only then does it hand the file to the installer. deb_installer runs pkexec with the
 * install program and turns its status and output into one failure sentence.
 */
#include "platform/plugins/updater.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/plugins/minisign.hpp"
#include "platform/util/try.hpp"

// posix_spawn takes the environment explicitly; passing environ gives each child this process's
// environment.
extern char** environ;

namespace halvek::plugins {
namespace fs = std::filesystem;
namespace {

// A case-sensitive prefix test on the raw string, applied to the endpoint after expansion and to
// the package URL.
bool is_https(std::string_view url) { return url.starts_with("https://"); }

// A 0700 directory of our own, removed with the object.
class PrivateDir {
 public:
  // mkdtemp replaces XXXXXX with a unique suffix and creates the directory with mode 0700, so only
  // this user can add files to it. When the system temporary directory cannot be determined, /tmp
  // is used instead.
  static std::expected<PrivateDir, std::string> make() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = (base / "halvek-update-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
      return std::unexpected(std::string("cannot create a download directory: ") + std::strerror(errno));
    return PrivateDir(templ);
  }
  // The moved-from object is left with an empty path, so its destructor skips removal and only the
  // new owner deletes the directory.
  PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateDir(const PrivateDir&) = delete;
  // Removes the directory and everything written into it. Errors go into ec so the destructor
  // never throws, and a failed removal is ignored.
  ~PrivateDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateDir(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// O_EXCL makes the call fail if the name already exists and O_NOFOLLOW refuses a symbolic link in
// its place, so the bytes only land in a newly created regular file with mode 0600.
std::expected<void, std::string> write_new_file(const fs::path& file, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string("cannot store the update: ") + std::strerror(errno));
  // write may store fewer bytes than asked, so the loop advances the span by n and retries after
  // EINTR. A return of 0 is treated as a failure so the loop cannot spin.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close so that close cannot change errno first.
      const std::string message = std::string("cannot store the update: ") + std::strerror(errno);
      ::close(fd);
      return std::unexpected(message);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  // Data that cannot be flushed to disk is reported as a failure rather than passing silently;
  // fsync and close failures give the same message.
  const bool synced = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !synced)
    return std::unexpected(std::string("cannot store the update: ") + std::strerror(errno));
  return {};
}

// Builds the {"event": name, "data": data} payload that the ProgressSink receives.
json::Json event(const char* name, json::Json data) { return {{"event", name}, {"data", std::move(data)}}; }

// Retries waitpid when a signal interrupts it; the raw status is returned for WIFEXITED and
// WEXITSTATUS.
std::expected<int, std::string> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  return status;
}

}  // namespace

// Runs dpkg-deb with standard input and error on /dev/null and standard output on a pipe. Both
// pipe ends carry O_CLOEXEC. The dup2 onto descriptor 1 gives the child a copy without that flag,
// so the write side survives in the child only as its output.
std::expected<std::string, std::string> deb_package_version(const fs::path& package) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // No shell and an absolute path: the file name is one argument whatever it holds.
  std::string program = "/usr/bin/dpkg-deb", flag = "--field", file = package.string(), field = "Version";
  // The argv entries point into these local strings, which outlive the spawn.
  char* argv[] = {program.data(), flag.data(), file.data(), field.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    return std::unexpected("cannot start dpkg-deb: " + std::string(std::strerror(rc)));
  }
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The pipe is drained to the end so the child never blocks on a full pipe, but text stops
    // growing once it holds 4096 bytes. With 512-byte reads it can hold at most 4096 + 511 bytes.
    if (text.size() < 4096) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // The child is reaped only after its output has been read, so it cannot be left blocked on a
  // full pipe while the parent waits.
  auto status = wait_for(pid);
  if (!status) return std::unexpected("dpkg-deb lost: " + status.error());
  // A nonzero exit or death by a signal is reported as "not a Debian package"; this also covers a
  // missing file, which dpkg-deb refuses.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::unexpected(std::string("not a Debian package"));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // After trailing line ends are stripped, an empty value or one spanning several lines is
  // refused, so the result is always one non-empty line.
  if (text.empty() || text.find_first_of("\n\r") != std::string::npos)
    return std::unexpected(std::string("the package has no Version field"));
  return text;
}

// An absent date or notes becomes JSON null rather than a missing key, so the record always has
// all four keys.
json::Json update_record(const UpdateFound& u) {
  return {{"version", u.version},
          {"currentVersion", u.current_version},
          {"date", u.date ? json::Json(*u.date) : json::Json(nullptr)},
          {"body", u.body ? json::Json(*u.body) : json::Json(nullptr)}};
}

namespace {

// status holds the raw wait status as waitpid returned it.
struct Finished {
  int status = 0;
  std::string output;  // standard output and error together, at most its last 16 KiB
};

// Runs argv[0] (an absolute path, no shell) with standard input from /dev/null and collects its
// output. The error is errno of a failed start.
std::expected<Finished, int> run_collecting(std::vector<std::string> args) {
  // Standard output and standard error share one pipe, so the collected text keeps the order in
  // which the child's writes reached it.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // args must hold at least the program. posix_spawn, unlike posix_spawnp, does not search PATH,
  // so args[0] is used as the exact path.
  const int rc = ::posix_spawn(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::unexpected(rc);
  }
  // The buffer may grow past 32 KiB before the front is cut down to the last 16 KiB, so the erase
  // runs at most once per 16 KiB read. For example, 36 KiB read so far is trimmed to its last 16
  // KiB, and the kept text never exceeds 32 KiB.
  constexpr std::size_t kKeep = 16 * 1024;
  Finished done;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done.output.append(buf, static_cast<std::size_t>(n));
    if (done.output.size() > 2 * kKeep) done.output.erase(0, done.output.size() - kKeep);
  }
  ::close(out[0]);
  auto waited = wait_for(pid);
  // A failed wait is reported as ECHILD, whatever waitpid's own errno was.
  if (!waited) return std::unexpected(ECHILD);
  done.status = *waited;
  return done;
}

// Splits on '\n', strips trailing '\r' and spaces, and drops lines that end up empty. Leading
// spaces are kept because apt_failure recognises dependency lines by them. For example, "a \r\n\n
// b" gives {"a", "  b"}.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// apt's error lines ("E: ..."), else its last line. The lines under "unmet dependencies" come
// first: they name the cause ("halvek : Depends: X but it is not installable"), which the error
// line's summary ("you have held broken packages") does not. A held dpkg lock is said in words.
std::string apt_failure(std::string_view output) {
  // One pass over the lines. unmet stays true only while the lines directly after the
  // unmet-dependencies header are indented, and any other line ends that block.
  const auto lines = lines_of(output);
  std::string errors, causes;
  bool lock = false, unmet = false;
  for (auto line : lines) {
    // Each "E: " line is appended without its prefix, joined by single spaces, and also checked
    // for the three phrases apt uses when the dpkg lock is held.
    if (line.starts_with("E: ")) {
      if (!errors.empty()) errors += ' ';
      errors += line.substr(3);
      lock = lock || line.find("Could not get lock") != std::string_view::npos ||
             line.find("Unable to acquire the dpkg frontend lock") != std::string_view::npos ||
             line.find("Unable to lock the administration directory") != std::string_view::npos;
      unmet = false;
    } else if (line.find("packages have unmet dependencies") != std::string_view::npos) {
      unmet = true;
    } else if (unmet && line.starts_with(" ")) {
      // " halvek : Depends: X but …", or a further line of the same package: spaces collapsed.
      std::string cause;
      // Keeps a space only after a non-space, so leading spaces go and runs collapse to one: "
      // Depends: libfoo1 but" becomes "Depends: libfoo1 but".
      for (char c : line)
        if (c != ' ' || (!cause.empty() && cause.back() != ' ')) cause += c;
      if (!cause.empty()) causes += (causes.empty() ? "" : "; ") + cause;
    } else {
      unmet = false;
    }
  }
  // A held lock takes precedence over any collected cause or error text.
  if (lock)
    return "another package manager is running (it holds the dpkg lock): let it finish, then install the update "
           "again";
  // Example: causes "P : Depends: X but it is not installable; Depends: Y" and error "Unable to
  // correct problems" become "P : Depends: X but it is not installable; Depends: Y (Unable to
  // correct problems)".
  if (!causes.empty()) return causes + (errors.empty() ? std::string() : " (" + errors + ")");
  if (!errors.empty()) return errors;
  // Without "E: " lines the last non-empty line is returned; empty output gives an empty string,
  // which the caller leaves out.
  return lines.empty() ? std::string() : std::string(lines.back());
}

// pkexec answers 126 when the authentication was dismissed and 127 for every other reason it did
// not run the program; its own message tells which.
std::string pkexec_failure(int code, std::string_view output) {
  // find returns the first whole line containing the phrase, or nullopt.
  const auto lines = lines_of(output);
  auto find = [&](std::string_view what) -> std::optional<std::string> {
    for (auto line : lines)
      if (line.find(what) != std::string_view::npos) return std::string(line);
    return std::nullopt;
  };
  // The checks run in this order, so a dismissal wins even if another phrase also appears; status
  // 126 alone is enough to report a dismissal.
  if (code == 126 || find("Request dismissed")) return "the authentication was dismissed: nothing was installed";
  if (find("Not authorized")) return "the installation was not authorised";
  // Without an agent of the desktop pkexec tries a text one, which needs a terminal.
  if (find("No authentication agent") || find("Error creating textual authentication agent"))
    return "no authentication agent is running, so the installation cannot be authorised";
  if (auto line = find("Cannot run program")) return "pkexec could not start the package manager: " + *line;
  if (auto line = find("Error checking for authorization"))
    return "the authorisation service could not be reached: " + *line;
  // Unrecognised pkexec output falls back to its last line, or to the bare status when there was
  // no output.
  return "pkexec did not run the installation: " +
         (lines.empty() ? std::string("status ") + std::to_string(code) : std::string(lines.back()));
}

}  // namespace

Installer deb_installer(InstallerPrograms programs) {
  // The lambda owns its copy of the program paths, so the returned Installer stays usable after
  // the argument is gone.
  return [programs = std::move(programs)](const fs::path& package) -> std::expected<void, std::string> {
    // A path, never a name: apt reads an argument with a slash as a package file.
    const std::string file = fs::absolute(package).string();
    // argv is pkexec, then the installer program, then the package path as the installer's
    // argument.
    auto done = run_collecting({programs.pkexec.string(), programs.installer.string(), file});
    // ENOENT here means the pkexec path does not exist. A missing installer program is reported by
    // pkexec itself, through status 127 and its message.
    if (!done && done.error() == ENOENT)
      return std::unexpected("cannot start the installer: " + programs.pkexec.string() +
                             " is missing (install the package pkexec)");
    if (!done) return std::unexpected(std::string("cannot start the installer: ") + std::strerror(done.error()));
    const int status = done->status;
    // Exit status 0 is success and death by a signal is "interrupted". 126 and 127 are read as
    // pkexec's own refusals. Any other status is the package manager's, explained from its output.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (!WIFEXITED(status)) return std::unexpected(std::string("the installer was interrupted"));
    const int code = WEXITSTATUS(status);
    if (code == 126 || code == 127) return std::unexpected(pkexec_failure(code, done->output));
    const std::string why = apt_failure(done->output);
    return std::unexpected("the package manager could not install the update (status " + std::to_string(code) + ")" +
                           (why.empty() ? std::string() : ": " + why));
  };
}

// Only stores its arguments; nothing is validated until check() runs.
Updater::Updater(UpdaterConfig config, std::shared_ptr<const http::Transport> manifest_transport,
                 std::shared_ptr<const http::Transport> package_transport, Installer installer, ProgressSink progress)
    : config_(std::move(config)),
      manifest_transport_(std::move(manifest_transport)),
      package_transport_(std::move(package_transport)),
      installer_(std::move(installer)),
      progress_(std::move(progress)) {}

std::expected<std::optional<UpdateFound>, std::string> Updater::check() {
  // The configuration is checked before any request, in order: endpoint, key present, key
  // decodable, running version parseable. The decoded key is discarded here and decoded again at
  // install time.
  if (config_.endpoint.empty()) return std::unexpected(std::string("the update endpoint is not configured"));
  // Without a key no update could ever be installed, so none is offered.
  if (config_.pubkey.empty()) return std::unexpected(std::string("the updater public key is not configured"));
  if (auto key = decode_minisign_public_key(config_.pubkey); !key)
    return std::unexpected("the updater public key is not usable: " + key.error());
  HALVEK_TRY(current, parse_version(config_.current_version));

  const std::string url = expand_endpoint(config_.endpoint, config_.target, config_.arch);
  if (!is_https(url)) return std::unexpected(std::string("the update endpoint must use https"));
  http::Request request{.method = http::Method::Get, .url = url, .headers = {{"Accept", "application/json"}}};
  auto response = manifest_transport_->send(request);
  if (!response) return std::unexpected("update check failed: " + response.error().message);
  // A 204 answer means no update and returns before pending_ is touched, so an update remembered
  // by an earlier check stays pending.
  if (response->status == 204) return std::optional<UpdateFound>{};
  if (!response->ok())
    return std::unexpected("update check failed: the server answered " + std::to_string(response->status));

  // Parse errors already carry the "invalid update manifest: " prefix and are passed on unchanged.
  auto manifest = parse_update_manifest(response->body, config_.target, config_.arch);
  if (!manifest) return std::unexpected(manifest.error());
  std::optional<UpdateFound> found;
  // Only a strictly newer version is offered. With 2026.1.13 running, 2026.1.13 and 2026.1.13-rc.2
  // compare equal or lower and leave found empty, as does a manifest with no entry for this
  // platform.
  if (*manifest && compare_versions((*manifest)->version, current) > 0) {
    auto& m = **manifest;
    // The package URL is checked only for an entry that is actually offered.
    if (!is_https(m.url))
      return std::unexpected(std::string("invalid update manifest: the package url must use https"));
    found = UpdateFound{m.version.text, config_.current_version, m.pub_date, m.notes, m.url, m.signature};
  }
  // Every check that gets here replaces pending_, with nullopt when nothing newer was found, so
  // download_and_install acts on the latest answer.
  std::lock_guard lock(mutex_);
  pending_ = found;
  return found;
}

std::expected<void, std::string> Updater::download_and_install() {
  // try_to_lock makes a second concurrent call fail at once instead of waiting and then installing
  // the same update again.
  std::unique_lock install(install_mutex_, std::try_to_lock);
  if (!install.owns_lock()) return std::unexpected(std::string("an update is already being installed"));
  std::optional<UpdateFound> update;
  {
    std::lock_guard lock(mutex_);
    // Copying under mutex_ lets a concurrent check replace pending_ without changing the update
    // this call installs.
    update = pending_;
  }
  if (!update) return std::unexpected(std::string("no update available; check for updates first"));

  // Key and signature are decoded before the download, so a malformed signature fails without a
  // request for the package.
  auto key = decode_minisign_public_key(config_.pubkey);
  if (!key) return std::unexpected("the updater public key is not usable: " + key.error());
  auto signature = decode_minisign_signature(update->signature);
  if (!signature) return std::unexpected("invalid update signature: " + signature.error());
  if (!is_https(update->url)) return std::unexpected(std::string("the package url must use https"));

  // The transport hands back the whole body at once, so the length is unknown at Started and a
  // single Progress event carries the full size.
  if (progress_) progress_(event("Started", {{"contentLength", nullptr}}));
  auto response = package_transport_->send(http::Request{.method = http::Method::Get, .url = update->url});
  if (!response) return std::unexpected("update download failed: " + response.error().message);
  if (!response->ok())
    return std::unexpected("update download failed: the server answered " + std::to_string(response->status));
  // A view over the response body, not a copy; it stays valid while response lives, which is until
  // this function returns.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(response->body.data()),
                                            response->body.size());
  if (progress_) {
    progress_(event("Progress", {{"chunkLength", bytes.size()}}));
    progress_(event("Finished", nullptr));
  }

  // Verification comes before anything is written, so a package that fails it never reaches the
  // file system.
  if (auto verified = minisign_verify(*key, *signature, bytes); !verified)
    return std::unexpected("update signature verification failed: " + verified.error());

  // The verified bytes go into a fresh file in a private directory, and that file is what the
  // installer reads: nothing can change it between the check and the installation.
  HALVEK_TRY(dir, PrivateDir::make());
  // A fixed name is enough because the directory is fresh and private, and write_new_file refuses
  // an existing name.
  const fs::path package = dir.path() / "halvek-update.deb";
  HALVEK_TRY_VOID(write_new_file(package, bytes));
  // Whoever serves the manifest could label an older signed package as newer.
  auto package_version = deb_package_version(package);
  if (!package_version) return std::unexpected("cannot read the update package's version: " + package_version.error());
  // The package's own Version must equal the offered text exactly. A package of 2026.1.12 or of
  // 2026.2.0 offered as 2026.1.14 is refused either way.
  if (*package_version != update->version)
    return std::unexpected("the update package is version " + *package_version + ", not the offered " +
                           update->version);
  auto parsed = parse_version(*package_version);
  auto current = parse_version(config_.current_version);
  // The package must also compare above the running version; if either version fails to parse, the
  // package is refused.
  if (!parsed || !current || compare_versions(*parsed, *current) <= 0)
    return std::unexpected("the update package's version " + *package_version +
                           " is not newer than the running version " + config_.current_version);
  // The installer runs while dir still exists. The directory and file are removed when dir is
  // destroyed as this function returns, whatever the result.
  HALVEK_TRY_VOID(installer_(package));

  std::lock_guard lock(mutex_);
  // pending_ is cleared only after a successful installation, so a failed one can be retried
  // without a new check.
  pending_.reset();
  return {};
}

}  // namespace halvek::plugins
