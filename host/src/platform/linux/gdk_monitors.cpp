#include "platform/linux/gdk_monitors.hpp"

#include <gdk/gdk.h>

#include <cstdint>
#include <vector>

namespace zentick::platform::linux_host {

std::vector<PhysicalRect> GdkMonitors::connected() const {
  std::vector<PhysicalRect> rects;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return rects;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle logical{};
    gdk_monitor_get_geometry(monitor, &logical);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    if (logical.width <= 0 || logical.height <= 0 || scale <= 0) continue;
    rects.push_back(
        PhysicalRect{logical.x * scale, logical.y * scale,
                     static_cast<std::uint32_t>(logical.width) * static_cast<std::uint32_t>(scale),
                     static_cast<std::uint32_t>(logical.height) * static_cast<std::uint32_t>(scale),
                     static_cast<double>(scale)});
  }
  return rects;
}

}  // namespace zentick::platform::linux_host
