#pragma once

#include <optional>
#include <string_view>

namespace zentick::platform {

// What a Linux process can see of its display servers before GTK starts. An empty text is the
// same as an unset variable.
struct DisplayEnvironment {
  std::string_view gdk_backend;      // GDK_BACKEND, the user's own choice
  std::string_view wayland_display;  // WAYLAND_DISPLAY
  std::string_view display;          // DISPLAY (X11, or XWayland)
};

// What one registry round-trip with the Wayland compositor found.
enum class LayerShellProbe {
  offered,      // the compositor offers zwlr_layer_shell_v1
  absent,       // it answered without it
  unreachable,  // no compositor answered (not asked, or the connection failed)
};

// The widget's window on a Wayland display.
enum class WaylandWindowKind {
  layer_surface,  // a wlr-layer-shell surface: placed by margins, kept on a layer
  toplevel,       // a plain xdg-shell window that the compositor places
};

struct DisplayPath {
  // The GDK backend to set in the environment before GTK starts, so that the web process takes
  // the same one; none when the user chose one.
  std::optional<std::string_view> gdk_backend;
  // What the window is when the display GDK opens is a Wayland one.
  WaylandWindowKind wayland_window = WaylandWindowKind::toplevel;
  // Whether an X display may be XWayland, whose compositor may place windows as it likes: a
  // Wayland compositor is about.
  bool x11_placed_by_compositor = false;
};

// The one choice of display path, made at start:
// - the user's own GDK_BACKEND wins, and a Wayland display then gets a layer surface where the
//   compositor offers one;
// - a Wayland compositor that offers the layer shell: the Wayland backend with a layer surface;
// - else an X display (X11 itself, or XWayland on GNOME and weston): X11;
// - else a Wayland compositor alone: a plain Wayland window;
// - else X11, which fails to open as before.
DisplayPath choose_display_path(const DisplayEnvironment& environment, LayerShellProbe probe);

}  // namespace zentick::platform
