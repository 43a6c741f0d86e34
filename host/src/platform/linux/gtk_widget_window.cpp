#include "platform/linux/gtk_widget_window.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib names its result type with a macro, which would replace ours.
#undef Status

#include "platform/linux/card_window.hpp"
#include "platform/linux/xwayland.hpp"

namespace zentick::platform::linux_host {
namespace {

// The window manager takes the pointer some time after it is asked to move the window. When the
// release comes before that, the release reaches this window instead, and the window manager
// would move the window with the pointer until the next click: tell it to drop the move.
void cancel_window_manager_move(GtkWindow* window, guint button) {
  constexpr long net_wm_moveresize_cancel = 11;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (!native || !GDK_IS_X11_WINDOW(native)) return;
  GdkScreen* screen = gdk_window_get_screen(native);
  if (!gdk_x11_screen_supports_net_wm_hint(screen,
                                           gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"))) {
    return;  // GDK moves the window itself then, and ends on the release
  }
  GdkDisplay* display = gdk_window_get_display(native);
  XClientMessageEvent message{};
  message.type = ClientMessage;
  message.window = GDK_WINDOW_XID(native);
  message.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_MOVERESIZE");
  message.format = 32;
  message.data.l[2] = net_wm_moveresize_cancel;
  message.data.l[3] = static_cast<long>(button);
  message.data.l[4] = 1;  // sent by a normal application
  XSendEvent(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_screen_get_root_window(screen)),
             False, SubstructureRedirectMask | SubstructureNotifyMask,
             reinterpret_cast<XEvent*>(&message));
  gdk_display_flush(display);
}

}  // namespace

GdkFilterReturn GtkWidgetWindow::on_x_event(GdkXEvent* native_event, GdkEvent*, gpointer self) {
  // Another client destroyed the window (a dying window manager's frames take their clients
  // with them, as weston's do with its XWayland): nothing is left to show, and the X server
  // usually follows. End as for a lost display, before GDK warns and paints into the window.
  const auto* event = static_cast<const XEvent*>(native_event);
  auto* window = static_cast<GtkWidgetWindow*>(self);
  if (event->type != DestroyNotify || !window->window_) return GDK_FILTER_CONTINUE;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window_));
  if (!native || gdk_window_is_destroyed(native) ||
      event->xdestroywindow.window != GDK_WINDOW_XID(native)) {
    return GDK_FILTER_CONTINUE;
  }
  window->loop_.end_for_lost_display();
}

GtkWidgetWindow::GtkWidgetWindow(GtkEventLoop& loop, const config::WindowSettings& settings,
                                 WindowEvents events, bool compositor_places)
    : loop_(loop), events_(std::move(events)) {
  window_ = new_card_window(loop_.application(), settings);
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_keep_above(window_, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, settings.skip_taskbar);
  gtk_window_set_accept_focus(window_, settings.focus);
  gtk_window_set_focus_on_map(window_, settings.focus);
  gtk_window_set_position(window_, settings.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);

  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);

  tracked_ = std::make_unique<GtkTrackedWindow>(
      window_, events_.moved, events_.placed,
      compositor_places || on_xwayland(gtk_widget_get_display(widget)));
  // At the exit run event the display may be gone: answer from the last position seen.
  loop_.before_exiting([this] { tracked_->freeze(); });
  monitor_watch_ = std::make_unique<MonitorWatch>(gtk_widget_get_display(widget), [this] {
    if (events_.monitors_changed) events_.monitors_changed();
  });
}

GtkWidgetWindow::~GtkWidgetWindow() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_))) {
    gdk_window_remove_filter(native, on_x_event, this);
  }
}

void GtkWidgetWindow::set_content(GtkWidget* content, int width, int height) {
  // Without an explicit request a non-resizable window came out taller than asked.
  gtk_widget_set_size_request(content, width, height);
  gtk_container_add(GTK_CONTAINER(window_), content);
  content_ = content;
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(content, "button-release-event", G_CALLBACK(on_button_release), this);
  gtk_widget_show(content);
}

void GtkWidgetWindow::show() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void GtkWidgetWindow::on_realize(GtkWidget* widget, gpointer self) {
  // Only move and close: no resize, minimize or maximize through the window manager.
  if (GdkWindow* window = gtk_widget_get_window(widget)) {
    gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    if (GDK_IS_X11_WINDOW(window)) gdk_window_add_filter(window, on_x_event, self);
  }
}

gboolean GtkWidgetWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWidgetWindow*>(self);
  return close_through_exit_path(window->loop_, window->events_);
}

void GtkWidgetWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWidgetWindow*>(self);
  window->window_ = nullptr;
  window->content_ = nullptr;
}

gboolean GtkWidgetWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkWidgetWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    window->last_press_ = Press{event->button, static_cast<gint>(event->x_root),
                                static_cast<gint>(event->y_root), event->time};
    window->press_event_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    window->move_button_.reset();  // a press reaches this window: no move holds the pointer
  }
  return FALSE;  // the page still gets the press
}

gboolean GtkWidgetWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkWidgetWindow*>(self);
  if (window->last_press_ && window->last_press_->button == event->button) {
    window->last_press_->released = true;
  }
  if (window->move_button_ == event->button) {
    // A move's release seen here was not seen by the window manager.
    window->move_button_.reset();
    if (window->window_) cancel_window_manager_move(window->window_, event->button);
  }
  return FALSE;  // the page still gets the release
}

gboolean GtkWidgetWindow::on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  // The widget has no taskbar entry, so nothing could bring an iconified widget back: a window
  // manager's iconify is undone at once.
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
    gtk_window_deiconify(GTK_WINDOW(widget));
  }
  return FALSE;
}

std::optional<GtkWidgetWindow::Press> GtkWidgetWindow::press_to_move_with() const {
  Press press;
  if (last_press_) {
    if (last_press_->released) return std::nullopt;
    press = *last_press_;
  } else {
    // No press seen (the page asked on its own): start from the pointer, primary button.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    gdk_device_get_position(pointer, nullptr, &press.root_x, &press.root_y);
    press.button = GDK_BUTTON_PRIMARY;
  }
  // A later press of another button (a right click) is not the press the page asked to move with.
  if (press.button != GDK_BUTTON_PRIMARY || !button_held(GTK_WIDGET(window_), press.button)) {
    return std::nullopt;
  }
  return press;
}

Status GtkWidgetWindow::start_drag() {
  if (!window_) return Status::failure("the window has been destroyed");
  // A click or a tap is over before its move could start: a move begun now would follow the
  // pointer with no button held. Nothing to move is not a failure.
  const std::optional<Press> press = press_to_move_with();
  if (!press) return Status::success();
  gtk_window_begin_move_drag(window_, static_cast<gint>(press->button), press->root_x,
                             press->root_y, press->time);
  end_press_in_content();
  move_button_ = press->button;
  tracked_->expect_own_move();
  return Status::success();
}

void GtkWidgetWindow::end_press_in_content() {
  // The window manager keeps the release of the press it moves the window with.
  if (!press_event_ || !content_) return;
  send_release_of(content_, *press_event_);
}

Status GtkWidgetWindow::set_always_on_top(bool enabled) {
  if (!window_) return Status::failure("the window has been destroyed");
  gtk_window_set_keep_above(window_, enabled);
  return Status::success();
}

std::optional<PhysicalPoint> GtkWidgetWindow::outer_position() const {
  return tracked_->outer_position();
}

void GtkWidgetWindow::move_to(PhysicalPoint point) {
  tracked_->move_to(point);
}

std::optional<bool> GtkWidgetWindow::is_minimized() const {
  return tracked_->is_minimized();
}

std::optional<bool> GtkWidgetWindow::is_maximized() const {
  return tracked_->is_maximized();
}

}  // namespace zentick::platform::linux_host
