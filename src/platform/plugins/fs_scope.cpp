/*
 * Turns a path sent by the page into an absolute form with its links resolved, and checks it
 * against the paths picked in dialogs. resolve_path refuses NUL bytes, relative paths and `..`,
 * drops empty and `.` segments, resolves the longest existing prefix with realpath and appends the
 * remaining names as they are. PathScope stores each picked path in that same resolved form under
 * a mutex, and check admits a target only when it equals a picked path or lies below a picked
 * folder.
 */
#include "platform/plugins/fs_scope.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/util/try.hpp"

namespace halvek::plugins {
namespace fs = std::filesystem;
namespace {

// A slash must follow the prefix, so `/r/Downloads-evil` is not below `/r/Downloads`. For the root
// `/`, every path except `/` itself is below it.
bool is_below(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::expected<std::string, int> real_path(const std::string& path) {
  // With a null buffer, realpath allocates the result, and the unique_ptr frees it. On failure
  // errno is read at once, before anything else can change it.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return std::string(resolved.get());
}

}  // namespace

std::expected<fs::path, std::string> resolve_path(std::string_view path) {
  const std::string shown(path);
  if (path.find('\0') != std::string_view::npos) return std::unexpected("invalid path: " + shown);
  if (path.empty() || path.front() != '/') return std::unexpected("path must be absolute: " + shown);

  std::vector<std::string> parts;
  // The `<=` lets the loop handle the text after the last slash. For example, `/a//b/` yields the
  // parts `a` and `b`.
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") return std::unexpected("path must not contain `..`: " + shown);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }

  // Resolve the longest prefix that exists; the rest is names that do not exist yet.
  std::size_t existing = parts.size();
  std::string resolved;
  // Example: for `/r/Downloads/not/yet/there.json`, realpath fails with ENOENT on the full path,
  // then on `.../not/yet`, then on `.../not`, and succeeds on `/r/Downloads`, giving
  // `/r/real-downloads`. The loop below then appends `not/yet/there.json`.
  for (;;) {
    std::string prefix;
    for (std::size_t i = 0; i < existing; ++i) prefix += "/" + parts[i];
    if (prefix.empty()) prefix.push_back('/');
    auto real = real_path(prefix);
    if (real) {
      resolved = std::move(*real);
      break;
    }
    // Any error other than ENOENT, such as a component that is not a directory, stops the search,
    // as does a failure on `/` itself.
    if (real.error() != ENOENT || existing == 0)
      return std::unexpected("cannot resolve path " + shown + ": " + std::strerror(real.error()));
    // A name that lstat sees but realpath cannot follow is a dangling link: writing through it
    // would create its target, wherever that is.
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) == 0)
      return std::unexpected("cannot resolve path " + shown + ": dangling symbolic link");
    --existing;
  }
  for (std::size_t i = existing; i < parts.size(); ++i) {
    if (resolved.back() != '/') resolved += '/';
    resolved += parts[i];
  }
  // The length is checked on the final joined path, including the names appended without
  // resolving.
  if (resolved.size() > PATH_MAX) return std::unexpected("path is too long: " + shown);
  return fs::path(resolved);
}

void PathScope::allow_picked(const fs::path& path, bool directory) {
  auto resolved = resolve_path(path.string());
  if (!resolved) return;  // a dialog only hands out absolute paths; anything else admits nothing
  std::lock_guard lock(mutex_);
  picked_.push_back({std::move(*resolved), directory});
}

std::expected<fs::path, std::string> PathScope::check(std::string_view path) const {
  HALVEK_TRY(resolved, resolve_path(path));
  const std::string target = resolved.string();
  {
    std::lock_guard lock(mutex_);
    for (const auto& p : picked_) {
      const std::string allowed = p.path.string();
      // A picked file admits only its own path; a picked folder also admits everything below it.
      if (target == allowed || (p.directory && is_below(target, allowed))) return resolved;
    }
  }
  // The refusal shows the path as the caller gave it, not its resolved form.
  return std::unexpected("path not allowed by the file-system scope: " + std::string(path));
}

}  // namespace halvek::plugins
