#include "platform/linux/wayland_toplevel_window.hpp"

#include <cmath>

#include "config/identity.hpp"
#include "platform/linux/card_input_shape.hpp"

namespace zentick::platform::linux_host {

WaylandToplevelWindow::WaylandToplevelWindow(GtkEventLoop& loop,
                                             const config::WindowSettings& settings,
                                             WindowEvents events)
    : loop_(loop), events_(std::move(events)) {
  GtkWidget* widget = gtk_application_window_new(loop_.application());
  window_ = GTK_WINDOW(widget);
  gtk_window_set_title(window_, settings.title.data());
  gtk_window_set_icon_name(window_, config::identity.identifier.data());
  // Undecorated: GTK announces client-side decorations, so the compositor draws no title bar.
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_keep_above(window_, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, settings.skip_taskbar);
  gtk_window_set_default_size(window_, settings.width, settings.height);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
    gtk_widget_set_visual(widget, visual);
  }
  gtk_widget_set_app_paintable(widget, TRUE);
  // The margin around the card is transparent: clicks there reach what lies beneath.
  keep_input_to_card(window_, settings);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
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
  if (window->events_.close_requested) window->events_.close_requested();
  window->loop_.exit(0);
  return TRUE;  // the exit path destroys the window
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
