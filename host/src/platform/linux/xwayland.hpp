#pragma once

#include <gdk/gdk.h>

namespace zentick::platform::linux_host {

// Whether the X display is XWayland, whose compositor may place windows as it likes.
bool on_xwayland(GdkDisplay* display);

}  // namespace zentick::platform::linux_host
