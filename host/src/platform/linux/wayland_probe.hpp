#pragma once

#include "platform/display_path.hpp"

namespace zentick::platform::linux_host {

// Connects to the compositor that WAYLAND_DISPLAY names, lists its globals in one round-trip,
// and disconnects: does it offer zwlr_layer_shell_v1? Before GTK starts; no thread is made.
LayerShellProbe probe_layer_shell();

}  // namespace zentick::platform::linux_host
