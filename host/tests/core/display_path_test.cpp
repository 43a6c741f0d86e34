#include "platform/display_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace zentick::platform {
namespace {

TEST(DisplayPath, OneChoiceFromTheEnvironmentAndTheLayerShellProbe) {
  using enum LayerShellProbe;
  constexpr auto layer = WaylandWindowKind::layer_surface;
  constexpr auto plain = WaylandWindowKind::toplevel;
  struct Case {
    DisplayEnvironment environment;
    LayerShellProbe probe;
    std::optional<std::string_view> backend;
    WaylandWindowKind kind;
  };
  const Case cases[] = {
      // wlroots compositors and KDE Plasma, with or without XWayland.
      {{"", "wayland-1", ":1"}, offered, "wayland", layer},
      {{"", "wayland-1", ""}, offered, "wayland", layer},
      // GNOME and weston: XWayland.
      {{"", "wayland-1", ":1"}, absent, "x11", plain},
      {{"", "wayland-1", ":1"}, unreachable, "x11", plain},
      // X11 sessions, and a probe that found layer shell but no Wayland display to use it on.
      {{"", "", ":0"}, unreachable, "x11", plain},
      {{"", "", ":0"}, offered, "x11", plain},
      // Wayland alone, without layer shell: a plain window rather than a failure.
      {{"", "wayland-0", ""}, absent, "wayland", plain},
      // Nothing answered: X11 as before, which reports that no display opens.
      {{"", "wayland-0", ""}, unreachable, "x11", plain},
      {{"", "", ""}, unreachable, "x11", plain},
      // The user's own backend is left alone; a Wayland display then still gets the layer surface.
      {{"x11", "wayland-1", ":1"}, offered, std::nullopt, layer},
      {{"wayland", "wayland-1", ":1"}, offered, std::nullopt, layer},
      {{"wayland", "wayland-1", ":1"}, absent, std::nullopt, plain},
      {{"x11", "", ":0"}, unreachable, std::nullopt, plain},
  };
  for (const Case& c : cases) {
    const DisplayPath path = choose_display_path(c.environment, c.probe);
    const auto text = [&] {
      return "GDK_BACKEND=" + std::string(c.environment.gdk_backend) +
             " WAYLAND_DISPLAY=" + std::string(c.environment.wayland_display) +
             " DISPLAY=" + std::string(c.environment.display) +
             " probe=" + std::to_string(static_cast<int>(c.probe));
    };
    EXPECT_EQ(path.gdk_backend, c.backend) << text();
    EXPECT_EQ(path.wayland_window, c.kind) << text();
    // An X display beside a Wayland compositor is XWayland (GNOME, weston, sway).
    EXPECT_EQ(path.x11_placed_by_compositor, !c.environment.wayland_display.empty()) << text();
  }
}

}  // namespace
}  // namespace zentick::platform
