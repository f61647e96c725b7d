#include "platform/plugins/fs_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/util/temp_file.hpp"
#include "platform/util/try.hpp"

namespace halvek::plugins {
namespace {

std::string failure(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string too_large(const std::string& shown, std::uintmax_t size) {
  return "cannot read " + shown + ": the file is " + std::to_string(size) + " bytes, more than the " +
         std::to_string(kMaxReadBytes) + " bytes a file may have";
}

// O_NOFOLLOW: the scope resolved every link; one that appears since then is not followed.
// O_NONBLOCK: opening a FIFO would wait for a writer, holding up every later file call.
// A file above the bound is refused before anything is read (a sparse file costs nothing on
// disk and everything in memory); one that grows while read is refused when it passes it.
std::expected<std::string, std::string> read_whole(const std::filesystem::path& file, const std::string& shown) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(failure("cannot read", shown));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected("cannot read " + shown + ": not a regular file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes) {
    ::close(fd);
    return std::unexpected(too_large(shown, static_cast<std::uintmax_t>(st.st_size)));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto message = failure("cannot read", shown);
      ::close(fd);
      return std::unexpected(message);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > kMaxReadBytes) {
      ::close(fd);
      return std::unexpected(too_large(shown, out.size() + static_cast<std::size_t>(n)));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The bytes go to a temporary file beside the target, synced and renamed over it: a full disk,
// a kill or a power loss leaves the earlier file whole. Only a regular file is replaced, and
// it keeps its mode.
std::expected<void, std::string> write_whole(const std::filesystem::path& file, const std::string& shown,
                                             std::string_view bytes) {
  mode_t mode = 0644;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::unexpected("cannot write " + shown + ": not a regular file");
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::unexpected(failure("cannot write", shown));
  }
  // What earlier writes to this target left when they were killed.
  util::remove_stale_temps(file);
  auto temp = util::TempBeside::make(file);
  if (!temp) {
    errno = temp.error();
    return std::unexpected(failure("cannot write", shown));
  }
  if (!util::write_all(temp->fd(), bytes) || ::fchmod(temp->fd(), mode) != 0)
    return std::unexpected(failure("cannot write", shown));
  if (auto done = temp->commit(/*replace=*/true); !done) {
    errno = done.error();
    return std::unexpected(failure("cannot write", shown));
  }
  return {};
}

// The page's strings must be valid UTF-8 before they reach the JSON writer.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else
      return false;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

Answer run_fs_command(const PathScope& scope, std::string_view command, const Json& args) {
  const std::string name = "plugin:fs|" + std::string(command);
  const std::optional<Json> holder(args);
  const Args in(name, holder);
  const bool known =
      command == "read_text_file" || command == "write_text_file" || command == "read_file" || command == "write_file";
  if (!known) return std::unexpected("file-system command `" + std::string(command) + "` is not supported");

  HALVEK_TRY(path, in.text("path"));
  HALVEK_TRY(file, scope.check(path));

  if (command == "read_text_file") {
    HALVEK_TRY(text, read_whole(file, path));
    if (!valid_utf8(text)) return std::unexpected("cannot read " + path + ": the file is not UTF-8 text");
    return Json(std::move(text));
  }
  if (command == "read_file") {
    HALVEK_TRY(bytes, read_whole(file, path));
    Json out = Json::array();
    for (unsigned char b : bytes) out.push_back(b);
    return out;
  }
  if (command == "write_text_file") {
    HALVEK_TRY(contents, in.text("contents"));
    HALVEK_TRY_VOID(write_whole(file, path, contents));
    return Json(nullptr);
  }
  HALVEK_TRY(data, in.any("data"));
  if (!data.is_array()) return std::unexpected(in.invalid("data", json::invalid_type(data, "a sequence of bytes")));
  std::string bytes;
  bytes.reserve(data.size());
  for (const auto& v : data) {
    auto b = json::read_integer<std::uint8_t>(v);
    if (!b) return std::unexpected(in.invalid("data", b.error()));
    bytes.push_back(static_cast<char>(*b));
  }
  HALVEK_TRY_VOID(write_whole(file, path, bytes));
  return Json(nullptr);
}

}  // namespace halvek::plugins
