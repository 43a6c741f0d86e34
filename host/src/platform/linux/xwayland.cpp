#include "platform/linux/xwayland.hpp"

#include <gdk/gdkx.h>

#include <string_view>

namespace zentick::platform::linux_host {

bool on_xwayland(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  // XWayland names its RandR outputs XWAYLAND0, XWAYLAND1...; GDK gives them as the models of
  // its monitors. (An extension of that name exists only from XWayland 23.1 on.)
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const char* model = monitor ? gdk_monitor_get_model(monitor) : nullptr;
    if (model && std::string_view(model).starts_with("XWAYLAND")) return true;
  }
  return false;
}

}  // namespace zentick::platform::linux_host
