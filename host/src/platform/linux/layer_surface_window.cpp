#include "platform/linux/layer_surface_window.hpp"

#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "config/identity.hpp"
#include "platform/linux/card_window.hpp"

namespace zentick::platform::linux_host {
namespace {

GtkLayerShellLayer layer_for(bool always_on_top) {
  return always_on_top ? GTK_LAYER_SHELL_LAYER_TOP : GTK_LAYER_SHELL_LAYER_BOTTOM;
}

}  // namespace

LayerSurfaceWindow::LayerSurfaceWindow(GtkEventLoop& loop, const config::WindowSettings& settings,
                                       WindowEvents events)
    : loop_(loop),
      events_(std::move(events)),
      width_(settings.width),
      height_(settings.height),
      card_(plugins::card_box(settings)) {
  window_ = new_card_window(loop_.application(), settings);
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, FALSE);

  gtk_layer_init_for_window(window_);
  gtk_layer_set_namespace(window_, config::identity.identifier.data());
  gtk_layer_set_layer(window_, layer_for(settings.always_on_top));
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_exclusive_zone(window_, 0);
  // No keyboard at start: sway gives an on-demand surface of the top layer the keyboard when it
  // maps. A press on the widget asks for it on demand (on_press).
  gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);

  monitors_ = read_monitors();
  apply(centred_layer_place(monitors_.geometry, 0, width_, height_));

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), this);
  gtk_widget_add_events(widget, GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_leave), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
  monitor_watch_ = std::make_unique<MonitorWatch>(gtk_widget_get_display(widget), [this] {
    refresh_monitors();
    if (events_.monitors_changed) events_.monitors_changed();
  });
}

LayerSurfaceWindow::~LayerSurfaceWindow() {
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
}

namespace {

ScaledMonitor geometry_of(GdkMonitor* monitor) {
  GdkRectangle logical{};
  gdk_monitor_get_geometry(monitor, &logical);
  return {logical.x, logical.y, logical.width, logical.height,
          gdk_monitor_get_scale_factor(monitor)};
}

PhysicalRect physical_area(const ScaledMonitor& m) {
  const int scale = m.scale > 0 ? m.scale : 1;
  return {m.x * scale, m.y * scale, static_cast<std::uint32_t>(std::max(0, m.width * scale)),
          static_cast<std::uint32_t>(std::max(0, m.height * scale)), static_cast<double>(scale)};
}

}  // namespace

void LayerSurfaceWindow::refresh_monitors() {
  Monitors now = read_monitors();
  if (place_.monitor < monitors_.gdk.size()) {
    GdkMonitor* current = monitors_.gdk[place_.monitor].get();
    for (std::size_t i = 0; i < now.gdk.size(); ++i) {
      if (now.gdk[i].get() != current) continue;
      place_.monitor = i;
      monitors_ = std::move(now);
      return;
    }
  }
  // Its monitor went away: it answers from that monitor's last geometry, off every monitor now,
  // until it is moved onto one.
}

LayerSurfaceWindow::Monitors LayerSurfaceWindow::read_monitors() const {
  Monitors monitors;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    monitors.geometry.push_back(geometry_of(monitor));
    monitors.gdk.push_back(GObjectPtr<GdkMonitor>::retain(monitor));
  }
  return monitors;
}

void LayerSurfaceWindow::apply(const LayerPlace& place) {
  place_ = place;
  if (!window_) return;
  if (place.monitor < monitors_.gdk.size()) {
    GdkMonitor* monitor = monitors_.gdk[place.monitor].get();
    if (gtk_layer_get_monitor(window_) != monitor) gtk_layer_set_monitor(window_, monitor);
  }
  if (gtk_layer_get_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT) != place.left) {
    gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT, place.left);
  }
  if (gtk_layer_get_margin(window_, GTK_LAYER_SHELL_EDGE_TOP) != place.top) {
    gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, place.top);
  }
}

void LayerSurfaceWindow::set_content(GtkWidget* content, int width, int height) {
  // A layer surface commits no buffer until its content asks for a size.
  gtk_widget_set_size_request(content, width, height);
  gtk_container_add(GTK_CONTAINER(window_), content);
  content_ = content;
  presses_.watch(content);
  gtk_widget_add_events(content, GDK_BUTTON_MOTION_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(content, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(content, "button-release-event", G_CALLBACK(on_release), this);
  gtk_widget_show(content);
}

void LayerSurfaceWindow::show() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

gboolean LayerSurfaceWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<LayerSurfaceWindow*>(self);
  return close_through_exit_path(window->loop_, window->events_);
}

void LayerSurfaceWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<LayerSurfaceWindow*>(self);
  window->window_ = nullptr;
  window->content_ = nullptr;
  window->drag_.reset();
}

gboolean LayerSurfaceWindow::on_press(GtkWidget*, GdkEventButton*, gpointer self) {
  // The user turned to the widget: the compositor may give it the keyboard at the next click,
  // such as the one on a menu item that opens a panel with a text field.
  auto& window = *static_cast<LayerSurfaceWindow*>(self);
  if (window.window_ &&
      gtk_layer_get_keyboard_mode(window.window_) != GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND) {
    gtk_layer_set_keyboard_mode(window.window_, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  }
  return FALSE;  // the page still gets the press
}

gboolean LayerSurfaceWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) {
  // The user turned elsewhere: no keyboard until the widget is pressed again.
  auto& window = *static_cast<LayerSurfaceWindow*>(self);
  if (window.window_)
    gtk_layer_set_keyboard_mode(window.window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  return FALSE;
}

gboolean LayerSurfaceWindow::on_leave(GtkWidget* widget, GdkEventCrossing* event, gpointer self) {
  // The pointer left the surface (not for a part of it). sway 1.7 keeps the keyboard with an
  // on-demand surface even when another window is clicked, so the widget gives it up here.
  if (event->detail == GDK_NOTIFY_INFERIOR || event->window != gtk_widget_get_window(widget)) {
    return FALSE;
  }
  return on_focus_out(widget, nullptr, self);
}

Status LayerSurfaceWindow::start_drag() {
  if (!window_) return Status::failure("the window has been destroyed");
  // A click or a tap is over before its move could start: nothing to move is not a failure.
  const auto press = presses_.held_primary_press();
  if (!press) return Status::success();
  drag_ = Drag{place_, press->root_x, press->root_y};
  return Status::success();
}

gboolean LayerSurfaceWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto& window = *static_cast<LayerSurfaceWindow*>(self);
  if (!window.drag_) return FALSE;
  if ((event->state & GDK_BUTTON1_MASK) == 0) {
    window.end_drag();  // the release went elsewhere
    return FALSE;
  }
  const Drag& drag = *window.drag_;
  LayerPlace next = drag.from;
  next.left += static_cast<int>(std::lround(event->x_root - drag.press_x));
  next.top += static_cast<int>(std::lround(event->y_root - drag.press_y));
  window.apply(next);
  return TRUE;  // the move's motion is not the page's
}

gboolean LayerSurfaceWindow::on_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& window = *static_cast<LayerSurfaceWindow*>(self);
  if (window.drag_ && event->button == GDK_BUTTON_PRIMARY) window.end_drag();
  return FALSE;  // the page still gets the release
}

void LayerSurfaceWindow::end_drag() {
  const Drag drag = *drag_;
  drag_.reset();
  if (place_ == drag.from) return;
  if (const auto now = outer_position(); now && events_.moved) events_.moved(*now);
  if (events_.move_ended) events_.move_ended();
}

Status LayerSurfaceWindow::set_always_on_top(bool enabled) {
  if (!window_) return Status::failure("the window has been destroyed");
  gtk_layer_set_layer(window_, layer_for(enabled));
  return Status::success();
}

std::optional<PhysicalPoint> LayerSurfaceWindow::outer_position() const {
  // GDK answers from what the compositor last told it: nothing is asked of the compositor, so
  // this still answers after the display has gone.
  std::vector<ScaledMonitor> now = monitors_.geometry;
  if (place_.monitor < monitors_.gdk.size()) {
    now[place_.monitor] = geometry_of(monitors_.gdk[place_.monitor].get());
  }
  return layer_place_position(now, place_);
}

void LayerSurfaceWindow::move_to(PhysicalPoint point) {
  if (!window_) return;
  Monitors monitors = read_monitors();
  std::optional<LayerPlace> place;
  for (std::size_t i = 0; i < monitors.geometry.size() && !place; ++i) {
    const PhysicalRect area = physical_area(monitors.geometry[i]);
    if (plugins::card_has_corner_on(point, card_, {&area, 1})) {
      place = layer_place_on(monitors.geometry, i, point);
    }
  }
  if (!place) place = layer_place_at(monitors.geometry, point);
  if (!place) return;
  monitors_ = std::move(monitors);
  apply(*place);
}

}  // namespace zentick::platform::linux_host
