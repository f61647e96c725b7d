#pragma once
// The default window icon: the bundle's first icon (packaging/icons/32x32.png), decoded when the
// program is built into a generated source.
#include <cstdint>
#include <span>

namespace halvek::app {

struct WindowIconPixels {
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, straight alpha
  std::uint32_t width = 0, height = 0;
};

WindowIconPixels window_icon_pixels();

}  // namespace halvek::app
