#pragma once
// How the web engine paints: on a machine without a GPU its GPU painting runs through Mesa's
// software rasteriser, which compiles a shader for each new kind of drawing as it first appears
// (the login page's first frame took about 240 ms that way against 40 ms painted by the CPU).
// There the engine is told to paint with the CPU; it still composites with GL, so WebGL works as
// before. The page is told too: its WebGL is drawn in software as well.
#include <string_view>

namespace halvek::shell {

// Whether Mesa will rasterise in software: forced through LIBGL_ALWAYS_SOFTWARE (Mesa's truthy
// values) or a software GALLIUM_DRIVER, or no GPU render node to draw with. Null: not set.
bool software_rendering(const char* libgl_always_software, const char* gallium_driver, bool render_node);

// Sets the engine's CPU painting for the web processes to come when software_rendering holds for
// this process's environment and /dev/dri; a value already set is kept. Returns whether it holds.
// Call before the first web view is made, while no other thread reads the environment.
bool prefer_cpu_painting_without_gpu();

}  // namespace halvek::shell
