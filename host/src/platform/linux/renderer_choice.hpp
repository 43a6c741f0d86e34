#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zentick::platform::linux_host {

// What the process can see of its graphics before any GL library is loaded.
struct GlEnvironment {
  bool render_node_usable = false;  // a DRM render node (/dev/dri/renderD*) opens for writing
  std::optional<std::string_view> libgl_always_software;  // Mesa's switch, as the user set it
};

// True when GL can only come from Mesa's software rasteriser (llvmpipe): there is no render node
// to draw with, or the user told Mesa to draw in software.
bool software_gl_only(const GlEnvironment& environment);

struct EnvironmentDefault {
  std::string_view name;
  std::string_view value;
};

// The WebKitGTK the process runs on (webkit_get_major_version and _minor_version).
struct EngineVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

// Environment defaults for a web view drawn by llvmpipe, set before GTK starts. llvmpipe runs
// one rasteriser thread per core by default and WebKit paints with Skia on the GPU (that is, on
// llvmpipe again) with its own threads; for a widget that redraws a few digits a second, painting
// on the CPU with as few painting threads as the engine takes, and rasterising in the calling
// thread, cost far less. Up to 2.52 the fewest is 0 (painting in the compositing thread); 2.54
// takes 1 to 8 and answers 0 with a warning and its default of several threads.
std::span<const EnvironmentDefault> software_renderer_defaults(EngineVersion engine);

}  // namespace zentick::platform::linux_host
