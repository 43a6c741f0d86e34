#pragma once

// A GtkWindow as the window-state plug-in sees it: physical pixels, and answers that survive the
// window. GTK speaks logical pixels; physical = logical x the scale factor (GDK_SCALE=2 doubles).
//
// GtkWidgetWindow owns one and answers the window contract's queries through it: the move
// listener is WindowEvents::moved, the placed listener WindowEvents::placed, and the loop freezes
// it just before the exit run event. The restore's move_to comes before the first show.
//
// Before the first show GTK cannot say where a centred window will land (it guesses from a size
// the window does not end up with), and configure-events before the first map can catch the
// window manager's frame at 0,0. So outer_position() is empty until the window is mapped (or a
// move_to asked for a place), the position read at the first map-event goes to the placed
// listener, and only after that does the move listener run: from configure-event, when the
// outer position really changed, and never for the position a move_to asked for (the restore's
// own move is not a user's move). After the native window is gone (destroyed, unrealized on the
// way out, or frozen) the queries answer with the last position and state seen, because GTK can
// no longer read them.
//
// Under XWayland the compositor may place the window itself whatever it was asked (sway centres
// it, weston puts it at 0,0 or says so), and the X position then is no place the widget had.
// Even a configure at the asked point proves nothing: sway reports it before it centres the
// window. A window made with `compositor_places` therefore knows no position until the widget's
// own move (expect_own_move) has changed it: a move by the pointer ends where the user put it.
// Until then outer_position() is empty, and neither listener runs.

#include <functional>
#include <optional>

#include "platform/window.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkEventConfigure GdkEventConfigure;
typedef struct _GdkEventWindowState GdkEventWindowState;

namespace zentick::platform::linux_host {

class GtkTrackedWindow {
 public:
  using MoveListener = std::function<void(PhysicalPoint)>;

  explicit GtkTrackedWindow(GtkWindow* window, MoveListener on_move = {},
                            MoveListener on_placed = {}, bool compositor_places = false);
  ~GtkTrackedWindow();
  GtkTrackedWindow(const GtkTrackedWindow&) = delete;
  GtkTrackedWindow& operator=(const GtkTrackedWindow&) = delete;

  std::optional<PhysicalPoint> outer_position() const;
  void move_to(PhysicalPoint point);
  // The widget asked the window manager to move the window with the pointer.
  void expect_own_move();
  std::optional<bool> is_minimized() const;
  std::optional<bool> is_maximized() const;

  // From now on answers only from the last position and state seen, never asking X. For the
  // exit run event: after a lost display connection any Xlib call would fail again.
  void freeze() { readable_ = false; }

 private:
  static int on_configure(GtkWidget* widget, GdkEventConfigure* event, void* self);
  static int on_map(GtkWidget* widget, GdkEvent* event, void* self);
  static int on_window_state(GtkWidget* widget, GdkEventWindowState* event, void* self);
  static void on_unrealize(GtkWidget* widget, void* self);
  static void on_destroy(GtkWidget* widget, void* self);

  std::optional<PhysicalPoint> live_position() const;
  // Whether `now` proves the position real; from then on every position is.
  bool learn(const std::optional<PhysicalPoint>& now);
  std::optional<bool> state_bit(unsigned bit) const;
  void detach();

  GtkWindow* window_;     // null once destroyed
  bool readable_ = true;  // false once the native window went away
  bool placed_ = false;   // true from the first map on
  MoveListener on_move_;
  MoveListener on_placed_;
  std::optional<PhysicalPoint> last_position_;  // the last one seen or asked for; none: not placed
  std::optional<unsigned> last_state_;          // GdkWindowState bits from window-state-event
  bool known_ = true;                           // false while the compositor may have placed it
  std::optional<PhysicalPoint> own_move_from_;  // where the widget's own move started, not known
};

}  // namespace zentick::platform::linux_host
