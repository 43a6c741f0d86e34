#pragma once

// A GtkWindow as the window-state plug-in sees it: physical pixels, and answers that survive the
// window. GTK speaks logical pixels; physical = logical x the scale factor (GDK_SCALE=2 doubles).
//
// Wiring (UI thread; `plugin` is the WindowStatePlugin, `window` the widget's GtkWindow):
//   plugin.setup();                                   // before the window is created
//   ... create the window (centred) and show its content (gtk_widget_show(web_view)), but not
//       the window: GTK centres by the content's size, and before the content is shown it
//       reports the centre of a 200x200 window, which would be recorded as a first move ...
//   GtkTrackedWindow tracked(window, [&](PhysicalPoint p) { plugin.on_moved("main", p.x, p.y); });
//   plugin.window_ready("main", tracked);              // before gtk_widget_show: a move before
//                                                      // the first show is what restores
//   delete-event:        plugin.on_close_requested("main"); then the common quit path
//   GApplication shutdown: WindowStatePlugin::OpenWindow open[] = {{"main", tracked}};
//                          plugin.on_exit(open);
// `tracked` must live until on_exit returns. The move listener runs from the window's
// configure-event, only when the outer position really changed, and never for the position a
// move_to asked for (the restore's own move is not a user's move). After the native window is
// gone (destroyed, or unrealized on the way out) the queries answer with the last position and
// state seen, because GTK can no longer read them.

#include <functional>
#include <optional>

#include "platform/tracked_window.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkEventConfigure GdkEventConfigure;
typedef struct _GdkEventWindowState GdkEventWindowState;

namespace zentick::platform {

class GtkTrackedWindow : public TrackedWindow {
 public:
  using MoveListener = std::function<void(PhysicalPoint)>;

  explicit GtkTrackedWindow(GtkWindow* window, MoveListener on_move = {});
  ~GtkTrackedWindow() override;
  GtkTrackedWindow(const GtkTrackedWindow&) = delete;
  GtkTrackedWindow& operator=(const GtkTrackedWindow&) = delete;

  std::optional<PhysicalPoint> outer_position() const override;
  void move_to(PhysicalPoint point) override;
  std::optional<bool> is_minimized() const override;
  std::optional<bool> is_maximized() const override;

 private:
  static int on_configure(GtkWidget* widget, GdkEventConfigure* event, void* self);
  static int on_window_state(GtkWidget* widget, GdkEventWindowState* event, void* self);
  static void on_unrealize(GtkWidget* widget, void* self);
  static void on_destroy(GtkWidget* widget, void* self);

  std::optional<PhysicalPoint> live_position() const;
  std::optional<bool> state_bit(unsigned bit) const;
  void detach();

  GtkWindow* window_;     // null once destroyed
  bool readable_ = true;  // false once the native window went away
  MoveListener on_move_;
  std::optional<PhysicalPoint> last_position_;  // the last one seen or asked for
  std::optional<unsigned> last_state_;          // GdkWindowState bits from window-state-event
};

}  // namespace zentick::platform
