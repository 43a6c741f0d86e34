#include "platform/linux/gtk_tracked_window.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <utility>

namespace zentick::platform::linux_host {
namespace {

// Rounds toward minus infinity, so a point left of the origin maps to the pixel that holds it.
int floor_divide(std::int64_t value, int by) {
  std::int64_t quotient = value / by;
  if (value % by != 0 && (value < 0) != (by < 0)) --quotient;
  return static_cast<int>(quotient);
}

// The scale of the monitor that holds a physical point; the window's own scale elsewhere.
int scale_at(GtkWindow* window, PhysicalPoint point) {
  if (GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window))) {
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle logical{};
      gdk_monitor_get_geometry(monitor, &logical);
      const std::int64_t scale = gdk_monitor_get_scale_factor(monitor);
      const std::int64_t left = logical.x * scale;
      const std::int64_t top = logical.y * scale;
      if (left <= point.x && point.x < left + logical.width * scale && top <= point.y &&
          point.y < top + logical.height * scale) {
        return static_cast<int>(scale);
      }
    }
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return scale > 0 ? scale : 1;
}

}  // namespace

GtkTrackedWindow::GtkTrackedWindow(GtkWindow* window, MoveListener on_move, MoveListener on_placed,
                                   bool compositor_places)
    : window_(window),
      on_move_(std::move(on_move)),
      on_placed_(std::move(on_placed)),
      known_(!compositor_places) {
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(on_unrealize), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    placed_ = true;
    last_position_ = live_position();
  }
}

GtkTrackedWindow::~GtkTrackedWindow() {
  detach();
}

void GtkTrackedWindow::detach() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
}

std::optional<PhysicalPoint> GtkTrackedWindow::live_position() const {
  if (!window_ || !readable_) return std::nullopt;
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return PhysicalPoint{x * (scale > 0 ? scale : 1), y * (scale > 0 ? scale : 1)};
}

bool GtkTrackedWindow::learn(const std::optional<PhysicalPoint>& now) {
  if (known_) return true;
  if (now && own_move_from_ && *now != *own_move_from_) {
    known_ = true;
    own_move_from_.reset();
  }
  return known_;
}

void GtkTrackedWindow::expect_own_move() {
  if (known_) return;
  own_move_from_ = placed_ ? live_position() : std::nullopt;
}

std::optional<PhysicalPoint> GtkTrackedWindow::outer_position() const {
  if (!known_) return std::nullopt;     // where the compositor put it, which the widget cannot tell
  if (!placed_) return last_position_;  // GTK would only guess; a move_to's point or nothing
  if (auto live = live_position()) return live;
  return last_position_;
}

void GtkTrackedWindow::move_to(PhysicalPoint point) {
  if (!window_ || !readable_) return;
  const int scale = scale_at(window_, point);
  // The place is the user's own (the restore's, or one the widget keeps in view): as a position
  // the user set (USPosition) window managers take it as it is, where a program's own they may
  // move fully onto the screen (openbox does), off the card flush at the top-left.
  GdkGeometry unused{};
  gtk_window_set_geometry_hints(window_, nullptr, &unused, GDK_HINT_USER_POS);
  gtk_window_move(window_, floor_divide(point.x, scale), floor_divide(point.y, scale));
  // The configure-event that follows reports this point: not a move of the user's.
  last_position_ =
      PhysicalPoint{floor_divide(point.x, scale) * scale, floor_divide(point.y, scale) * scale};
}

std::optional<bool> GtkTrackedWindow::state_bit(unsigned bit) const {
  if (window_ && readable_) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!native) return false;  // not shown yet: neither minimized nor maximized
    return (gdk_window_get_state(native) & bit) != 0;
  }
  if (last_state_) return (*last_state_ & bit) != 0;
  return std::nullopt;
}

std::optional<bool> GtkTrackedWindow::is_minimized() const {
  return state_bit(GDK_WINDOW_STATE_ICONIFIED);
}

std::optional<bool> GtkTrackedWindow::is_maximized() const {
  return state_bit(GDK_WINDOW_STATE_MAXIMIZED);
}

int GtkTrackedWindow::on_configure(GtkWidget*, GdkEventConfigure*, void* self) {
  auto& tracked = *static_cast<GtkTrackedWindow*>(self);
  // Before the window is on the screen the window manager is still placing it, and a read can
  // catch the frame at 0,0; the map settles it.
  if (!tracked.placed_) return FALSE;
  const auto now = tracked.live_position();
  // Unknown until the widget's own move has moved it; that position is a move.
  if (!tracked.learn(now)) return FALSE;
  if (now && now != tracked.last_position_) {
    tracked.last_position_ = now;
    if (tracked.on_move_) tracked.on_move_(*now);
  }
  return FALSE;
}

int GtkTrackedWindow::on_map(GtkWidget*, GdkEvent*, void* self) {
  auto& tracked = *static_cast<GtkTrackedWindow*>(self);
  if (tracked.placed_) return on_configure(nullptr, nullptr, self);  // shown again
  const auto now = tracked.live_position();
  if (!now) return FALSE;
  tracked.placed_ = true;
  if (!tracked.learn(now)) return FALSE;  // placed by the compositor: nothing to tell
  tracked.last_position_ = now;
  if (tracked.on_placed_) tracked.on_placed_(*now);
  return FALSE;
}

int GtkTrackedWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, void* self) {
  static_cast<GtkTrackedWindow*>(self)->last_state_ = event->new_window_state;
  return FALSE;
}

void GtkTrackedWindow::on_unrealize(GtkWidget*, void* self) {
  static_cast<GtkTrackedWindow*>(self)->readable_ = false;
}

void GtkTrackedWindow::on_destroy(GtkWidget*, void* self) {
  static_cast<GtkTrackedWindow*>(self)->detach();
}

}  // namespace zentick::platform::linux_host
