#include "platform/linux/wayland_toplevel_window.hpp"

#include <cmath>
#include <utility>

#include "platform/linux/card_window.hpp"

namespace zentick::platform::linux_host {

WaylandToplevelWindow::WaylandToplevelWindow(GtkEventLoop& loop,
                                             const config::WindowSettings& settings,
                                             WindowEvents events)
    : loop_(loop), events_(std::move(events)) {
  window_ = new_card_window(loop_.application(), settings);
  // Undecorated: GTK announces client-side decorations, so the compositor draws no title bar.
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_keep_above(window_, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, settings.skip_taskbar);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

WaylandToplevelWindow::~WaylandToplevelWindow() {
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
}

void WaylandToplevelWindow::set_content(GtkWidget* content, int width, int height) {
  gtk_widget_set_size_request(content, width, height);
  gtk_container_add(GTK_CONTAINER(window_), content);
  presses_.watch(content);
  gtk_widget_show(content);
}

void WaylandToplevelWindow::show() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

gboolean WaylandToplevelWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WaylandToplevelWindow*>(self);
  return close_through_exit_path(window->loop_, window->events_);
}

void WaylandToplevelWindow::on_destroy(GtkWidget*, gpointer self) {
  static_cast<WaylandToplevelWindow*>(self)->window_ = nullptr;
}

Status WaylandToplevelWindow::start_drag() {
  if (!window_) return Status::failure("the window has been destroyed");
  const auto press = presses_.held_primary_press();
  if (!press) return Status::success();
  gtk_window_begin_move_drag(window_, static_cast<gint>(press->button),
                             static_cast<gint>(std::lround(press->root_x)),
                             static_cast<gint>(std::lround(press->root_y)), press->time);
  // The compositor keeps the release of the press it moves the window with.
  presses_.end_press_in_content();
  return Status::success();
}

Status WaylandToplevelWindow::set_always_on_top(bool enabled) {
  if (!window_) return Status::failure("the window has been destroyed");
  gtk_window_set_keep_above(window_, enabled);
  return Status::success();
}

}  // namespace zentick::platform::linux_host
