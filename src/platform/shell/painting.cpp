/*
 * Decides whether Mesa would rasterise in software and, if it would, tells the web engine to paint
 * with the CPU. The decision comes from two environment variables and the presence of a GPU render
 * node in /dev/dri.
 */
#include "platform/shell/painting.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvek::shell {
namespace {

// Lowers ASCII letters only, so the result does not depend on the process locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A missing or unreadable /dev/dri sets ec, which stops the loop, so it counts as having no render
// node.
bool any_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

bool software_rendering(const char* libgl_always_software, const char* gallium_driver, bool render_node) {
  if (libgl_always_software != nullptr) {
    const std::string v = lower(libgl_always_software);
    if (v == "1" || v == "true" || v == "y" || v == "yes") return true;
  }
  if (gallium_driver != nullptr) {
    const std::string v = lower(gallium_driver);
    if (v == "llvmpipe" || v == "softpipe" || v == "swr") return true;
  }
  return !render_node;
}

bool prefer_cpu_painting_without_gpu() {
  const bool software =
      software_rendering(std::getenv("LIBGL_ALWAYS_SOFTWARE"), std::getenv("GALLIUM_DRIVER"), any_render_node());
  // Overwrite flag 0: a value the user already set is left as it is.
  if (software) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  return software;
}

}  // namespace halvek::shell
