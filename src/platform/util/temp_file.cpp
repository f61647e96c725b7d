/*
 * Creates locked private temporaries beside a target, commits them by fsync and rename, and sweeps
 * the ones dead writers left. The exclusive flock taken in make is what remove_stale_temps probes
 * with a non-blocking lock, so a temporary still held open is not removed. Both sides also compare
 * the descriptor's inode and device with the name's, which catches a name swapped in between.
 * Until commit clears its path, a TempBeside owns both its descriptor and the file on disk.
 */
#include "platform/util/temp_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace halvek::util {
namespace fs = std::filesystem;
namespace {

// A bare file name has an empty parent, which stands for the current folder ".".
fs::path folder_of(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// "store.json" gives ".store.json.", the prefix shared by make's names and the sweep's match.
std::string prefix_of(const fs::path& target) {
  std::string prefix(1, '.');
  prefix.append(target.filename().string()).append(1, '.');
  return prefix;
}

// Failures to open or sync the folder are ignored, so the rename already done still counts.
void sync_folder(const fs::path& folder) {
  if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// mkstemp's six characters.
bool is_temp_suffix(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::expected<TempBeside, int> TempBeside::make(const fs::path& target) {
  const fs::path folder = folder_of(target);
  // A race lost to a cleaner is retried up to 8 times before failing with EAGAIN.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = (folder / (prefix_of(target) + "XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    // A mkostemp failure is not retried, and its errno is returned as is.
    if (fd < 0) return std::unexpected(errno);
    ::fchmod(fd, 0600);
    // A cleaner may have taken the name between mkostemp and the lock: then start again.
    struct stat mine {
    }, named{};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 &&
        mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
      return TempBeside(fd, std::move(name), target);
    ::close(fd);
  }
  return std::unexpected(EAGAIN);
}

// The moved-from object keeps fd -1 and an empty path, so its destructor neither closes nor
// unlinks anything.
TempBeside::TempBeside(TempBeside&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), target_(std::move(other.target_)) {
  other.path_.clear();
}

// An uncommitted file is unlinked along with a "-journal" name beside it, and only then is the
// descriptor closed.
TempBeside::~TempBeside() {
  if (!path_.empty()) {
    ::unlink((path_ + "-journal").c_str());
    ::unlink(path_.c_str());
  }
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, int> TempBeside::commit(bool replace) {
  // The data is synced before the rename, so the target's name never points at contents not yet on
  // disk.
  if (::fsync(fd_) != 0) return std::unexpected(errno);
  if (replace) {
    if (::rename(path_.c_str(), target_.c_str()) != 0) return std::unexpected(errno);
  } else {
    // RENAME_NOREPLACE fails with EEXIST when the target exists, checking and renaming in one
    // step.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return std::unexpected(errno);
      // A file system without the flag: check, then rename.
      struct stat st {};
      // lstat succeeds for any entry, a dangling symlink included, so any of them counts as an
      // existing target.
      if (::lstat(target_.c_str(), &st) == 0) return std::unexpected(EEXIST);
      if (::rename(path_.c_str(), target_.c_str()) != 0) return std::unexpected(errno);
    }
  }
  // Clearing the path keeps the destructor from unlinking what is now the target.
  path_.clear();
  sync_folder(folder_of(target_));
  return {};
}

void remove_stale_temps(const fs::path& target) {
  const fs::path folder = folder_of(target);
  const std::string prefix = prefix_of(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  // Only files owned by the effective user are removed.
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // After the prefix exactly six letters or digits must follow. ".store.json.toolong1" has eight
    // and "store.json.Ab12Cd" lacks the dot, so both are skipped.
    if (!name.starts_with(prefix) || !is_temp_suffix(name.substr(prefix.size()))) continue;
    const std::string path = (folder / name).string();
    // O_NOFOLLOW refuses a symlink and O_NONBLOCK keeps a FIFO from blocking the open; fstat then
    // rules out anything not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {
    }, named{};
    // Only our own regular files that no writer holds, and only while the name still is that file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev) {
      ::unlink((path + "-journal").c_str());
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// Loops over short writes and retries on EINTR. A write of zero bytes is treated as EIO, so the
// loop cannot spin forever.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace halvek::util
