#pragma once
// A private temporary file beside the file it will replace, for writes that must land whole or
// not at all: write, sync, rename over. While one lives it holds an advisory lock, so that
// remove_stale_temps can tell a file of a running writer from one a killed process left behind.
#include <expected>
#include <filesystem>
#include <string>

namespace halvek::util {

class TempBeside {
 public:
  // ".<target name>.XXXXXX" in the target's folder, mode 0600. Fails with errno.
  static std::expected<TempBeside, int> make(const std::filesystem::path& target);

  TempBeside(TempBeside&& other) noexcept;
  TempBeside& operator=(TempBeside&&) = delete;
  // Removes the file (and a "-journal" beside it) unless it was committed.
  ~TempBeside();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Syncs the file, renames it to the target and syncs the folder. With `replace` off an
  // existing target is left alone and the commit fails with EEXIST. Fails with errno.
  std::expected<void, int> commit(bool replace);

 private:
  TempBeside(int fd, std::string path, std::filesystem::path target)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}
  int fd_ = -1;
  std::string path_;
  std::filesystem::path target_;
};

// Removes the temporaries of `target` that no live writer holds (left by a kill or a power loss).
void remove_stale_temps(const std::filesystem::path& target);

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace halvek::util
