#pragma once

#include <memory>
#include <string>

#include "location/locate_direct.hpp"
#include "platform/display_path.hpp"
#include "platform/linux/gdk_monitors.hpp"
#include "platform/linux/gtk_event_loop.hpp"
#include "platform/linux/gtk_host_window.hpp"
#include "platform/linux/webkit_web_view.hpp"
#include "platform/linux/xdg_folders.hpp"
#include "platform/linux/xdg_startup_store.hpp"
#include "platform/parts.hpp"

namespace zentick::platform::linux_host {

// What a build may change; the shipped program keeps the defaults.
struct LinuxOptions {
  WebKitViewOptions web_view{};
  // Software-renderer environment defaults, set before GTK starts. Benchmark builds switch them
  // off to measure what they buy.
  bool renderer_defaults = true;
  // The program's own fontconfig file: fewer font matches. Benchmark builds may switch it off.
  bool font_config = true;
  // Where locate_direct's requests go; test builds point them at loopback servers.
  location::DirectLocationSettings direct_location{};
};

// The Linux parts of the program: XDG folders and autostart, GDK monitors, libcurl, GeoClue2,
// GLib's SHA-256, the GTK window and the WebKitGTK view. Made first thing in main: it makes the
// process-wide choices that must precede GTK (and any other thread), the display path among
// them. The window is of the path's kind: an X11 window, a Wayland layer surface, or a plain
// Wayland window.
class LinuxPlatform {
 public:
  explicit LinuxPlatform(LinuxOptions options = {});
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Parts parts();

 private:
  std::unique_ptr<GtkHostWindow> make_window(const config::WindowSettings& settings,
                                             WindowEvents events);

  LinuxOptions options_;
  DisplayPath display_path_;
  XdgFolders folders_;
  GdkMonitors monitors_;
  XdgStartupStore startup_store_;
  GtkEventLoop loop_;
};

}  // namespace zentick::platform::linux_host
