/*
 * Tests software_rendering over forced settings, Gallium driver names and the presence of a render
 * node.
 */
#include "platform/shell/painting.hpp"

#include <gtest/gtest.h>

namespace {

using halvek::shell::software_rendering;

TEST(Painting, SoftwareWhenMesaIsToldSoOrNoGpuCanDraw) {
  struct Case {
    const char* always_software;
    const char* gallium;
    bool render_node;
    bool software;
  };
  // Each row reads: LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER, render node present, expected result.
  // In {"0", "zink", true}, "0" is not truthy, zink is not a software driver, and a node exists,
  // so the answer is false. In {nullptr, "radeonsi", false} there is no node, so the answer is
  // true.
  const Case cases[] = {
      {nullptr, nullptr, true, false},  // a GPU and nothing forced
      {nullptr, nullptr, false, true},  // no render node: only the software rasteriser
      {"1", nullptr, true, true},        {"true", nullptr, true, true},      {"YES", nullptr, true, true},
      {"y", nullptr, true, true},        {"0", nullptr, true, false},        {"false", nullptr, true, false},
      {"", nullptr, true, false},        {"2", nullptr, true, false},  // not one of Mesa's truthy values
      {nullptr, "llvmpipe", true, true}, {nullptr, "softpipe", true, true},  {nullptr, "LLVMpipe", true, true},
      {nullptr, "iris", true, false},    {nullptr, "radeonsi", false, true}, {"0", "zink", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(software_rendering(c.always_software, c.gallium, c.render_node), c.software)
        << (c.always_software ? c.always_software : "(unset)") << " / " << (c.gallium ? c.gallium : "(unset)") << " / "
        << c.render_node;
}

}  // namespace
