#include "platform/plugins/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace halvek::plugins {

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

std::expected<void, std::string> restart_process(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments) {
  if (executable.empty() || !executable.is_absolute())
    return std::unexpected(std::string("restart failed: the executable path is unknown"));
  std::vector<std::string> args = arguments;
  if (args.empty()) args.push_back(executable.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Sockets and files of this run must not outlive it in the new image; a failed exec keeps
  // them usable, since close-on-exec only acts on success.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(executable.c_str(), argv.data());
  return std::unexpected("restart failed: " + std::string(std::strerror(errno)));
}

}  // namespace halvek::plugins
