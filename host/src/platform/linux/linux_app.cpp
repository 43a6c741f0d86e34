#include "platform/linux/linux_app.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "config/identity.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "platform/linux/font_config.hpp"
#include "platform/linux/geoclue_location.hpp"
#include "platform/linux/glib_sha256.hpp"
#include "platform/linux/gtk_widget_window.hpp"
#include "platform/linux/layer_surface_window.hpp"
#include "platform/linux/renderer_defaults.hpp"
#include "platform/linux/wayland_probe.hpp"
#include "platform/linux/wayland_toplevel_window.hpp"
#include "platform/running_program.hpp"

namespace zentick::platform::linux_host {
namespace {

// Process-wide choices that must be made before GTK starts, while the process is still
// single-threaded.
LinuxOptions prepared(LinuxOptions options) {
  // The Wayland app_id and the X11 WM_CLASS name (GDK takes both from here) match the desktop
  // entry's name, so docks and taskbars find the menu entry and icon of the window.
  g_set_prgname(config::identity.identifier.data());
  g_set_application_name(config::identity.product_name.data());
  if (options.renderer_defaults) apply_renderer_defaults();
  if (options.font_config) apply_font_config();
  return options;
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The display path, chosen once: GDK_BACKEND in the environment binds the web process too.
DisplayPath chosen_display_path() {
  const DisplayEnvironment seen{environment("GDK_BACKEND"), environment("WAYLAND_DISPLAY"),
                                environment("DISPLAY")};
  // A socket handed over in WAYLAND_SOCKET serves one connection only: GDK's.
  const LayerShellProbe probe =
      !seen.wayland_display.empty() && environment("WAYLAND_SOCKET").empty()
          ? probe_layer_shell()
          : LayerShellProbe::unreachable;
  const DisplayPath path = choose_display_path(seen, probe);
  if (path.gdk_backend) setenv("GDK_BACKEND", path.gdk_backend->data(), 1);
  return path;
}

}  // namespace

LinuxPlatform::LinuxPlatform(LinuxOptions options)
    : options_(prepared(std::move(options))),
      display_path_(chosen_display_path()),
      startup_store_(XdgStartupStore::for_this_user(folders_)) {}

Parts LinuxPlatform::parts() {
  return {
      .folders = folders_,
      .monitors = monitors_,
      .startup_store = startup_store_,
      // Unknown: the entry names the program, found on the PATH.
      .program = running_program_path().value_or("zentick"),
      .http_clients = curl_http_client_factory(),
      .location_services = [] { return make_geoclue_location_service(); },
      .clock = time::unix_millis_now,
      .direct_location = options_.direct_location,
      .sha256 = glib_sha256,
      .loop = loop_,
      .make_window = [this](const config::WindowSettings& settings,
                            WindowEvents events) -> Result<std::unique_ptr<Window>> {
        return std::unique_ptr<Window>(make_window(settings, std::move(events)));
      },
      // The window is the one make_window made.
      .make_web_view =
          [this](Window& window, const WebViewSetup& setup) {
            return WebKitView::create(static_cast<GtkHostWindow&>(window), setup,
                                      options_.web_view);
          },
  };
}

std::unique_ptr<GtkHostWindow> LinuxPlatform::make_window(const config::WindowSettings& settings,
                                                          WindowEvents events) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) {
    return std::make_unique<GtkWidgetWindow>(loop_, settings, std::move(events),
                                             display_path_.x11_placed_by_compositor);
  }
  if (display_path_.wayland_window == WaylandWindowKind::layer_surface &&
      gtk_layer_is_supported()) {
    return std::make_unique<LayerSurfaceWindow>(loop_, settings, std::move(events));
  }
  return std::make_unique<WaylandToplevelWindow>(loop_, settings, std::move(events));
}

}  // namespace zentick::platform::linux_host
