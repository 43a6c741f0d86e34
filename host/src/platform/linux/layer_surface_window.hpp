#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

#include "config/window_settings.hpp"
#include "platform/layer_placement.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/gtk_event_loop.hpp"
#include "platform/linux/gtk_host_window.hpp"
#include "platform/linux/gtk_press_tracker.hpp"
#include "platform/linux/monitor_watch.hpp"
#include "plugins/window_state/card_on_screen.hpp"

namespace zentick::platform::linux_host {

// The widget window on a Wayland compositor that offers wlr-layer-shell (KDE Plasma, the
// wlroots compositors): a layer surface anchored at a monitor's top-left corner and placed by
// margins, on the top layer while kept above and on the bottom layer otherwise, with no
// exclusive zone, never in a taskbar. It takes no keyboard at start; once pressed it takes it on
// demand (a panel's text field needs it) until the keyboard goes elsewhere or the pointer leaves
// the widget. The widget knows its
// own place exactly, so every position it answers is one it set. Main thread only.
class LayerSurfaceWindow final : public GtkHostWindow {
 public:
  // Makes the surface, hidden, centred on the first monitor.
  LayerSurfaceWindow(GtkEventLoop& loop, const config::WindowSettings& settings,
                     WindowEvents events);
  ~LayerSurfaceWindow() override;
  LayerSurfaceWindow(const LayerSurfaceWindow&) = delete;
  LayerSurfaceWindow& operator=(const LayerSurfaceWindow&) = delete;

  void set_content(GtkWidget* content, int width, int height) override;
  void show() override;
  // Moves the surface by its margins while the primary button of the press that asked stays
  // down: the margins at the press plus the pointer's offset since the press. sway reports
  // held-button motion relative to where the surface was at the press, so summing each
  // event's step would move it twice as far.
  Status start_drag() override;
  Status set_always_on_top(bool enabled) override;
  // From the place it set and its monitor's geometry and scale as GDK knows them now: a scale
  // change while the widget runs changes the physical point of the same margins.
  std::optional<PhysicalPoint> outer_position() const override;
  // To the monitor that holds a corner of the card of a window at the point (a card flush
  // against a monitor's top or left edge puts the window's corner off it), else to the one that
  // holds the point; a point with neither changes nothing.
  void move_to(PhysicalPoint point) override;
  // A layer surface is neither.
  std::optional<bool> is_minimized() const override { return false; }
  std::optional<bool> is_maximized() const override { return false; }

 private:
  struct Drag {
    LayerPlace from;  // where the surface stood at the press
    double press_x = 0;
    double press_y = 0;
  };

  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean on_leave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer self);

  struct Monitors {
    std::vector<ScaledMonitor> geometry;
    std::vector<GObjectPtr<GdkMonitor>> gdk;  // in the same order
  };

  // The display's monitors now, as the placement rules see them, and the GDK objects behind.
  Monitors read_monitors() const;
  void apply(const LayerPlace& place);
  void end_drag();
  // Takes the display's monitors again; the surface keeps its monitor when that is still there.
  void refresh_monitors();

  GtkEventLoop& loop_;
  WindowEvents events_;
  int width_;
  int height_;
  plugins::CardBox card_;
  GtkWindow* window_ = nullptr;  // owned by the application; null once destroyed
  GtkWidget* content_ = nullptr;
  GtkPressTracker presses_;
  Monitors monitors_;  // as read when the place was last set
  LayerPlace place_;
  std::optional<Drag> drag_;
  std::unique_ptr<MonitorWatch> monitor_watch_;
};

}  // namespace zentick::platform::linux_host
