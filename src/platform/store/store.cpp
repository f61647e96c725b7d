#include "platform/store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/store/save_hook.hpp"

namespace halvek::store {
namespace fs = std::filesystem;

std::expected<Json, std::string> Store::read_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return Json::object();
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.filename().string() + ": " + std::strerror(errno));
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  if (text.empty()) return Json::object();
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(file.filename().string() + " is not valid JSON: " + parsed.error());
  if (!parsed->is_object()) return std::unexpected(file.filename().string() + " does not hold a JSON object");
  return *parsed;
}

std::expected<std::shared_ptr<Store>, std::string> Store::open(fs::path file) {
  auto data = read_file(file);
  if (!data) return std::unexpected(data.error());
  auto store = std::shared_ptr<Store>(new Store(std::move(file)));
  store->data_ = std::move(*data);
  return store;
}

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

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void detail::set_before_rename_hook(SaveHook hook) { before_rename_hook.store(hook); }

std::expected<void, std::string> Store::save() const {
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = json::dump_pretty(data_);
  }
  const fs::path dir = path_.parent_path().empty() ? fs::path(".") : path_.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create store directory: " + ec.message());
  ::chmod(dir.c_str(), 0700);

  // A fresh name beside the target, so the rename stays on one file system and no other
  // writer (or planted link) shares the temporary file.
  std::string tmp = (dir / ("." + path_.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return std::unexpected(errno_text("cannot write store"));
  auto fail = [&](std::string message) -> std::expected<void, std::string> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(message));
  };
  ::fchmod(fd, 0600);
  // Synced before the rename: after a crash the name holds either the old or the new text.
  if (!write_all(fd, text) || ::fsync(fd) != 0) {
    auto message = errno_text("cannot write store");
    ::close(fd);
    return fail(message);
  }
  if (::close(fd) != 0) return fail(errno_text("cannot write store"));
  if (auto hook = before_rename_hook.load()) hook();
  if (::rename(tmp.c_str(), path_.c_str()) != 0) return fail(errno_text("cannot replace store file"));
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::expected<void, std::string> Store::reload() {
  auto data = read_file(path_);
  if (!data) return std::unexpected(data.error());
  std::lock_guard lock(mutex_);
  data_ = std::move(*data);
  return {};
}

std::expected<std::shared_ptr<Store>, std::string> StoreRegistry::open(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::unexpected("invalid store name");
  std::lock_guard lock(mutex_);
  for (auto& [n, s] : stores_)
    if (n == name) return s;
  auto store = Store::open(directory_ / name);
  if (!store) return std::unexpected(store.error());
  stores_.emplace_back(name, *store);
  return *store;
}

std::shared_ptr<Store> StoreRegistry::find(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (auto& [n, s] : stores_)
    if (n == name) return s;
  return nullptr;
}

fs::path default_directory(const std::string& identifier) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/tmp") / ".local" / "share" / identifier;
}

}  // namespace halvek::store
