#include "platform/linux/renderer_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace zentick::platform::linux_host {
namespace {

TEST(RendererChoice, SoftwareOnlyWithoutARenderNodeOrWhenMesaIsToldSo) {
  struct Case {
    bool render_node;
    std::optional<std::string_view> forced;
    bool software;
  };
  const Case cases[] = {
      {false, std::nullopt, true}, {true, std::nullopt, false}, {true, "1", true},
      {true, "TRUE", true},        {true, "yes", true},         {true, "y", true},
      {true, "0", false},          {true, "false", false},      {true, "", false},
      {true, "2", false},          {false, "0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        software_gl_only({.render_node_usable = c.render_node, .libgl_always_software = c.forced}),
        c.software)
        << "render node " << c.render_node << ", LIBGL_ALWAYS_SOFTWARE "
        << c.forced.value_or("unset");
  }
}

// The painting threads are the fewest each engine takes: 2.54 refuses 0 with a warning on
// standard error (which a quiet start must not print) and paints with 7 threads instead.
TEST(RendererChoice, PaintingThreadsAreTheFewestTheEngineTakes) {
  struct Case {
    EngineVersion engine;
    std::string_view painting_threads;
  };
  const Case cases[] = {
      {{2, 40}, "0"}, {{2, 50}, "0"}, {{2, 52}, "0"}, {{2, 54}, "1"},
      {{2, 56}, "1"}, {{3, 0}, "1"},  {{1, 99}, "0"},
  };
  for (const Case& c : cases) {
    std::string threads = "unset";
    bool cpu_rendering = false;
    for (const auto& [name, value] : software_renderer_defaults(c.engine)) {
      if (name == "WEBKIT_SKIA_CPU_PAINTING_THREADS") threads = value;
      if (name == "WEBKIT_SKIA_ENABLE_CPU_RENDERING") cpu_rendering = value == "1";
    }
    EXPECT_EQ(threads, c.painting_threads)
        << "WebKitGTK " << c.engine.major << "." << c.engine.minor;
    EXPECT_TRUE(cpu_rendering) << "WebKitGTK " << c.engine.major << "." << c.engine.minor;
  }
}

}  // namespace
}  // namespace zentick::platform::linux_host
