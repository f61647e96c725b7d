#pragma once
// The file-system plug-in's scope: the files and folders the user picked in a dialog during this
// run, and nothing standing (no download or home folder the page could write into unasked).
// Paths are compared after lexical normalisation and symlink resolution, so neither ".." nor a
// link can lead out of the scope.
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::plugins {

// Paths the file-system plug-in accepts beyond its static scope: every file or folder the
// user picked in a dialog during this run. Thread-safe.
class FsScope {
 public:
  virtual ~FsScope() = default;
  virtual void allow_picked(const std::filesystem::path& path, bool directory) = 0;
};

// The absolute form of `path` with every existing symlink resolved and no "." or "..":
// relative paths, ".." segments and dangling links are refused with a text.
std::expected<std::filesystem::path, std::string> resolve_path(std::string_view path);

class PathScope final : public FsScope {
 public:
  // Thread-safe. A picked folder admits everything below it.
  void allow_picked(const std::filesystem::path& path, bool directory) override;

  // The resolved path to use for the file operation, or the refusal text. Thread-safe.
  std::expected<std::filesystem::path, std::string> check(std::string_view path) const;

 private:
  struct Picked {
    std::filesystem::path path;  // resolved
    bool directory;
  };

  mutable std::mutex mutex_;
  std::vector<Picked> picked_;
};

}  // namespace halvek::plugins
