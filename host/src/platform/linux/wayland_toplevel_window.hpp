#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "config/window_settings.hpp"
#include "platform/linux/gtk_event_loop.hpp"
#include "platform/linux/gtk_host_window.hpp"
#include "platform/linux/gtk_press_tracker.hpp"

namespace zentick::platform::linux_host {

// The widget window on a Wayland compositor without layer shell and without XWayland: a plain
// xdg-shell window, frameless (client-side decorations, of which the widget draws none) and
// transparent. The compositor places it and keeps the stacking to itself, and a Wayland client
// cannot read where it stands: the window never answers a position, so the saved one is kept.
// Main thread only.
class WaylandToplevelWindow final : public GtkHostWindow {
 public:
  WaylandToplevelWindow(GtkEventLoop& loop, const config::WindowSettings& settings,
                        WindowEvents events);
  ~WaylandToplevelWindow() override;
  WaylandToplevelWindow(const WaylandToplevelWindow&) = delete;
  WaylandToplevelWindow& operator=(const WaylandToplevelWindow&) = delete;

  void set_content(GtkWidget* content, int width, int height) override;
  void show() override;
  // An interactive move by the compositor (xdg_toplevel.move) while the press's primary button
  // is held.
  Status start_drag() override;
  // Asked of the compositor; Wayland offers no way to keep a window above, so most ignore it.
  Status set_always_on_top(bool enabled) override;
  std::optional<PhysicalPoint> outer_position() const override { return std::nullopt; }
  // A Wayland client cannot place its window.
  void move_to(PhysicalPoint) override {}
  std::optional<bool> is_minimized() const override { return false; }
  std::optional<bool> is_maximized() const override { return false; }

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  GtkEventLoop& loop_;
  WindowEvents events_;
  GtkWindow* window_ = nullptr;  // owned by the application; null once destroyed
  GtkPressTracker presses_;
};

}  // namespace zentick::platform::linux_host
