/*
 * Keeps a key-value JSON object in memory and persists it to one file. Store::open loads the file
 * through read_file; if the file is damaged, it is renamed aside and the store starts empty, with
 * a one-time notice. Accessors copy values in or out under mutex_. save takes a snapshot under
 * that lock and then writes it to disk under save_mutex_, through a synced temporary file that is
 * renamed over the target. StoreRegistry hands out one shared Store per name in its directory.
 */
#include "platform/store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/store/save_hook.hpp"
#include "platform/util/temp_file.hpp"
#include "platform/util/try.hpp"

namespace halvek::store {
namespace fs = std::filesystem;

namespace {

// The store holds a few settings; anything near this size is not a store file.
constexpr std::size_t kMaxStoreBytes = 4 << 20;

// Reads errno when it is called, so callers build the message before any other call (such as
// close) can overwrite errno.
std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The name a damaged file is moved to: "<name>.damaged-<UTC time>", numbered when taken.
fs::path aside_name(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string base = file.string() + ".damaged-" + stamp;
  fs::path candidate = base;
  struct stat st {};
  // lstat treats even a dangling link as taken; the first clash becomes "<base>-2", then "-3", and
  // so on until a name is free.
  for (int n = 2; ::lstat(candidate.c_str(), &st) == 0; ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

// An absent or empty file yields an empty object. damaged is true for a non-regular file, more
// than 4 MiB of text, invalid JSON or a non-object, and false for open, fstat and read errors.
std::expected<Json, Store::ReadFailure> Store::read_file(const fs::path& file) {
  const std::string name = file.filename().string();
  // O_NONBLOCK: a FIFO must not hold the open up; it is refused below like any other non-file.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Json::object();
    return std::unexpected(ReadFailure{errno_text("cannot read " + name), false});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Built before close so that the text reports the fstat errno.
    ReadFailure failure{errno_text("cannot read " + name), false};
    ::close(fd);
    return std::unexpected(std::move(failure));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(ReadFailure{name + " is not a regular file", true});
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ReadFailure failure{errno_text("cannot read " + name), false};
      ::close(fd);
      return std::unexpected(std::move(failure));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after each append, so reading stops as soon as the text exceeds the limit; the
    // message reports 4 << 20 shifted back by 20, which is 4.
    if (text.size() > kMaxStoreBytes) {
      ::close(fd);
      return std::unexpected(
          ReadFailure{name + " is larger than " + std::to_string(kMaxStoreBytes >> 20) + " MiB", true});
    }
  }
  ::close(fd);
  // An empty file is treated as an empty store, not as invalid JSON.
  if (text.empty()) return Json::object();
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(ReadFailure{name + " is not valid JSON: " + parsed.error(), true});
  if (!parsed->is_object()) return std::unexpected(ReadFailure{name + " does not hold a JSON object", true});
  return *parsed;
}

std::expected<std::shared_ptr<Store>, std::string> Store::open(fs::path file) {
  // Temporary files of saves that a kill or a power loss cut short.
  util::remove_stale_temps(file);
  auto data = read_file(file);
  std::optional<std::string> notice;
  if (!data && data.error().damaged) {
    // The damaged file is kept for the user under another name; the store starts empty.
    const fs::path aside = aside_name(file);
    // If the rename fails, open fails with both reasons joined, and the store stays closed.
    if (::rename(file.c_str(), aside.c_str()) != 0)
      return std::unexpected(data.error().text + "; " + errno_text("cannot set it aside"));
    notice = data.error().text + ". It was set aside as " + aside.filename().string() +
             " and a new, empty store was started.";
    data = Json::object();
  }
  if (!data) return std::unexpected(data.error().text);
  // Built with new because the constructor is private and std::make_shared could not reach it.
  auto store = std::shared_ptr<Store>(new Store(std::move(file)));
  store->data_ = std::move(*data);
  store->notice_ = std::move(notice);
  return store;
}

std::optional<std::string> Store::take_notice() {
  std::lock_guard lock(mutex_);
  return std::exchange(notice_, std::nullopt);
}

// Returns a copy so that the caller can use it after the lock is released.
std::optional<Json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  data_[key] = std::move(value);
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

bool Store::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  return data_.erase(key) > 0;
}

void Store::clear() {
  std::lock_guard lock(mutex_);
  data_ = Json::object();
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
  return out;
}

std::vector<Json> Store::values() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& v : data_) out.push_back(v);
  return out;
}

std::vector<std::pair<std::string, Json>> Store::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, Json>> out;
  for (auto it = data_.begin(); it != data_.end(); ++it) out.emplace_back(it.key(), it.value());
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

namespace {

std::atomic<detail::SaveHook> before_rename_hook{nullptr};

}  // namespace

void detail::set_before_rename_hook(SaveHook hook) { before_rename_hook.store(hook); }

// The text is serialised under mutex_ only, so get and set are not blocked during disk I/O; a set
// made after the snapshot is not part of this save.
std::expected<void, std::string> Store::save() const {
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = json::dump_pretty(data_);
  }
  // A bare file name has an empty parent, so the current directory is used.
  const fs::path dir = path_.parent_path().empty() ? fs::path(".") : path_.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create store directory: " + ec.message());
  ::chmod(dir.c_str(), 0700);

  // A fresh name beside the target, so the rename stays on one file system and no other
  // writer (or planted link) shares the temporary file.
  auto temp = util::TempBeside::make(path_);
  if (!temp) {
    // temp.error() holds an errno value, which is restored here so that errno_text reports it.
    errno = temp.error();
    return std::unexpected(errno_text("cannot write store"));
  }
  if (!util::write_all(temp->fd(), text)) return std::unexpected(errno_text("cannot write store"));
  // Synced before the rename: after a crash the name holds either the old or the new text.
  if (::fsync(temp->fd()) != 0) return std::unexpected(errno_text("cannot write store"));
  // Loaded once per save, so a hook installed from another thread applies from the next save on.
  if (auto hook = before_rename_hook.load()) hook();
  if (auto done = temp->commit(/*replace=*/true); !done) {
    errno = done.error();
    return std::unexpected(errno_text("cannot replace store file"));
  }
  return {};
}

// The file is read before mutex_ is taken, so readers keep the old contents until the swap. A
// damaged file is not set aside here, unlike in open.
std::expected<void, std::string> Store::reload() {
  auto data = read_file(path_);
  if (!data) return std::unexpected(data.error().text);
  std::lock_guard lock(mutex_);
  data_ = std::move(*data);
  return {};
}

// The lock is held across Store::open, so two concurrent opens of the same name get one shared
// instance.
std::expected<std::shared_ptr<Store>, std::string> StoreRegistry::open(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::unexpected("invalid store name");
  std::lock_guard lock(mutex_);
  for (auto& [n, s] : stores_)
    if (n == name) return s;
  HALVEK_TRY(store, Store::open(directory_ / name));
  stores_.emplace_back(name, store);
  return store;
}

std::shared_ptr<Store> StoreRegistry::find(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (auto& [n, s] : stores_)
    if (n == name) return s;
  return nullptr;
}

fs::path default_directory(const std::string& identifier) {
  // XDG_DATA_HOME is used only when it is an absolute path; otherwise HOME is used, or /tmp when
  // HOME is unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/tmp") / ".local" / "share" / identifier;
}

}  // namespace halvek::store
