#include "platform/display_path.hpp"

namespace zentick::platform {

namespace {

DisplayPath choose(const DisplayEnvironment& environment, LayerShellProbe probe) {
  const WaylandWindowKind on_wayland = probe == LayerShellProbe::offered
                                           ? WaylandWindowKind::layer_surface
                                           : WaylandWindowKind::toplevel;
  if (!environment.gdk_backend.empty()) return {std::nullopt, on_wayland};
  if (!environment.wayland_display.empty() && probe == LayerShellProbe::offered) {
    return {"wayland", WaylandWindowKind::layer_surface};
  }
  if (!environment.display.empty()) return {"x11", WaylandWindowKind::toplevel};
  if (!environment.wayland_display.empty() && probe != LayerShellProbe::unreachable) {
    return {"wayland", WaylandWindowKind::toplevel};
  }
  return {"x11", WaylandWindowKind::toplevel};
}

}  // namespace

DisplayPath choose_display_path(const DisplayEnvironment& environment, LayerShellProbe probe) {
  DisplayPath path = choose(environment, probe);
  path.x11_placed_by_compositor = !environment.wayland_display.empty();
  return path;
}

}  // namespace zentick::platform
