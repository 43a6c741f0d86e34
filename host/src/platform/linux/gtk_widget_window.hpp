#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "config/window_settings.hpp"
#include "platform/linux/gtk_event_loop.hpp"
#include "platform/linux/gtk_host_window.hpp"
#include "platform/linux/gtk_press_tracker.hpp"
#include "platform/linux/gtk_tracked_window.hpp"
#include "platform/linux/monitor_watch.hpp"
#include "platform/window.hpp"

namespace zentick::platform::linux_host {

// The widget window on GTK 3 (X11): frameless, transparent, kept above, not in the taskbar,
// movable and closable only. It runs the two window commands, answers the window-state queries
// in physical pixels (through GtkTrackedWindow), and a close from the system takes the loop's
// exit path. Main thread only.
class GtkWidgetWindow final : public GtkHostWindow {
 public:
  // Makes the window, hidden, centred as the settings say. `compositor_places`: the X server
  // may be XWayland, whose compositor may place the window whatever it is asked
  // (GtkTrackedWindow).
  GtkWidgetWindow(GtkEventLoop& loop, const config::WindowSettings& settings, WindowEvents events,
                  bool compositor_places = false);
  ~GtkWidgetWindow() override;
  GtkWidgetWindow(const GtkWidgetWindow&) = delete;
  GtkWidgetWindow& operator=(const GtkWidgetWindow&) = delete;

  // Puts the content (the web view) in the window at the window's size and shows it: GTK
  // centres by the content's size, so it is shown before the window is placed. A drag starts
  // from the content's last button press.
  void set_content(GtkWidget* content, int width, int height) override;

  void show() override;
  Status start_drag() override;
  Status set_always_on_top(bool enabled) override;
  std::optional<PhysicalPoint> outer_position() const override;
  void move_to(PhysicalPoint point) override;
  std::optional<bool> is_minimized() const override;
  std::optional<bool> is_maximized() const override;

 private:
  struct Press {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = GDK_CURRENT_TIME;
    bool released = false;
  };

  static void on_realize(GtkWidget* widget, gpointer self);
  static GdkFilterReturn on_x_event(GdkXEvent* native_event, GdkEvent* event, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

  // The primary-button press a move starts from, while that button is still down; else none.
  std::optional<Press> press_to_move_with() const;
  // Tells the content that the press a move started from is over.
  void end_press_in_content();

  GtkEventLoop& loop_;
  WindowEvents events_;
  GtkWindow* window_ = nullptr;   // owned by the application; null once destroyed
  GtkWidget* content_ = nullptr;  // owned by the window
  std::unique_ptr<GtkTrackedWindow> tracked_;
  std::optional<Press> last_press_;
  GdkEventPtr press_event_;  // a copy of that press
  // The button of the move asked of the window manager, until that button's release is seen.
  std::optional<guint> move_button_;
  std::unique_ptr<MonitorWatch> monitor_watch_;
};

}  // namespace zentick::platform::linux_host
