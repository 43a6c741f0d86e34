#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>

#include "config/identity.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "platform/linux/font_config.hpp"
#include "platform/linux/geoclue_location.hpp"
#include "platform/linux/glib_sha256.hpp"
#include "platform/linux/gtk_widget_window.hpp"
#include "platform/linux/renderer_defaults.hpp"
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
  // Wayland clients can neither place themselves nor stay above others: use X11 (XWayland).
  gdk_set_allowed_backends("x11");
  return options;
}

}  // namespace

LinuxPlatform::LinuxPlatform(LinuxOptions options)
    : options_(prepared(std::move(options))),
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
        return std::unique_ptr<Window>(
            std::make_unique<GtkWidgetWindow>(loop_, settings, std::move(events)));
      },
      // The window is the one make_window made.
      .make_web_view =
          [this](Window& window, const WebViewSetup& setup) {
            return WebKitView::create(static_cast<GtkWidgetWindow&>(window), setup,
                                      options_.web_view);
          },
  };
}

}  // namespace zentick::platform::linux_host
