#include "platform/linux/gtk_event_loop.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
// Xlib names its result type with a macro, which would replace ours.
#undef Status

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "config/identity.hpp"

namespace zentick::platform::linux_host {
namespace {

// Xlib's I/O error handler takes no user data, so the one loop that installed it is kept here.
// It is written once, on the main thread, before the handler can run.
GtkEventLoop* io_error_loop = nullptr;

// GDK's own X error handler, which every error but a vanished window of the widget's goes on to.
// Written once, with io_error_loop.
XErrorHandler gdk_x_error_handler = nullptr;

// The display connection is gone (the X server ended): save what the exit path would save, then
// end. Xlib would end the process itself right after this handler returns.
int on_x_io_error(Display*) {
  if (io_error_loop) io_error_loop->end_for_lost_display();
  std::_Exit(0);
}

// Whether an error says that a window of the widget's own (not another program's that GDK
// watches) is no longer there although GDK never destroyed it: another client destroyed it, as
// the X server does to the windows that a dying window manager had framed (weston's XWayland).
bool own_window_vanished(Display* display, const XErrorEvent& error) {
  if (error.error_code != BadWindow && error.error_code != BadDrawable) return false;
  GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(display);
  if (!gdk_display) return false;
  GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display, error.resourceid);
  if (!window || gdk_window_is_destroyed(window)) return false;
  const GdkWindowType type = gdk_window_get_window_type(window);
  return type != GDK_WINDOW_FOREIGN && type != GDK_WINDOW_ROOT;
}

// GDK ends the program with status 1 on an error it did not expect. One about the widget's own
// vanished window means the display is going away with it: the same exit as a lost connection.
// Xlib forbids protocol requests here; GDK's lookups make none.
int on_x_error(Display* display, XErrorEvent* error) {
  if (io_error_loop && own_window_vanished(display, *error)) io_error_loop->end_for_lost_display();
  return gdk_x_error_handler ? gdk_x_error_handler(display, error) : 0;
}

// The compositor closed the Wayland connection. GDK would end the process at its next read
// without the exit path; this source polls the same socket at a higher priority, so it runs
// first and saves what the exit path would save.
gboolean on_wayland_hangup(gint, GIOCondition, gpointer loop) {
  static_cast<GtkEventLoop*>(loop)->end_for_lost_display();
}

// GDK's Wayland backend says one of these and then calls _exit(1) wherever it finds the
// connection gone: flushing requests before a poll (a write into the closed socket, before the
// hang-up source above can run), reading, or dispatching. Its message is the last moment the
// program has to take the exit path.
bool says_wayland_connection_lost(std::string_view message) {
  return message.starts_with("Error flushing display: ") ||
         message.starts_with("Error reading events from display: ") ||
         message.starts_with("Lost connection to Wayland compositor.") ||
         (message.starts_with("Error ") && message.ends_with(" dispatching to Wayland display."));
}

// The loop that GDK's lost-connection messages end, while one is open on Wayland. GLib takes one
// log writer for the whole process and no user data that could be taken back, so the writer
// reads it here. Written on the main thread only.
GtkEventLoop* wayland_loss_loop = nullptr;

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (wayland_loss_loop && (level & G_LOG_LEVEL_MESSAGE)) {
    std::string_view domain;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
      const std::string_view key = fields[i].key;
      if (fields[i].length != -1) continue;  // both are strings
      if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
      if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    if (domain == "Gdk" && says_wayland_connection_lost(message))
      wayland_loss_loop->end_for_lost_display();
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

GtkEventLoop::~GtkEventLoop() {
  if (sigterm_source_) g_source_remove(sigterm_source_);
  if (sigint_source_) g_source_remove(sigint_source_);
  if (hangup_source_) g_source_remove(hangup_source_);
  if (wayland_loss_loop == this) wayland_loss_loop = nullptr;
  if (io_error_loop == this) {
    io_error_loop = nullptr;
    gdk_x_error_handler = nullptr;
  }
}

Status GtkEventLoop::open() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Status::failure(std::string("cannot open display") +
                           (display ? std::string(" ") + display : ""));
  }
  // GDK starts the WM_CLASS class from the program name with its first letter in capitals; the
  // desktop entry's StartupWMClass names the identifier as it is. Only after GTK started does
  // this stay.
  gdk_set_program_class(config::identity.identifier.data());
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) && !io_error_loop) {
    io_error_loop = this;
    XSetIOErrorHandler(on_x_io_error);  // after GDK opened the display, so it replaces GDK's
    gdk_x_error_handler = XSetErrorHandler(on_x_error);
  }
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_WAYLAND_DISPLAY(display) && !hangup_source_) {
    const int fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
    hangup_source_ =
        g_unix_fd_add_full(G_PRIORITY_HIGH, fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR),
                           on_wayland_hangup, this, nullptr);
    end_on_lost_wayland_messages();
  }
  return Status::success();
}

void GtkEventLoop::end_on_lost_wayland_messages() {
  // GDK logs structured messages, and GLib's older calls reach the same writer.
  static const bool writer_set = (g_log_set_writer_func(write_log, nullptr, nullptr), true);
  static_cast<void>(writer_set);
  if (!wayland_loss_loop) wayland_loss_loop = this;
}

int GtkEventLoop::run(std::function<void()> started, std::function<void()> exiting) {
  started_ = std::move(started);
  exiting_ = std::move(exiting);
  // No single-instance guard, so no session bus is needed either.
  app_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(config::identity.identifier.data(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(on_shutdown), this);
  sigterm_source_ = g_unix_signal_add(SIGTERM, on_signal, this);
  sigint_source_ = g_unix_signal_add(SIGINT, on_signal, this);
  const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
  return exit_requested_ ? exit_status_ : status;
}

void GtkEventLoop::exit(int status) {
  if (exit_requested_) return;
  exit_requested_ = true;
  exit_status_ = status;
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
}

void GtkEventLoop::post(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkEventLoop::exit_now(int status) {
  run_exiting();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void GtkEventLoop::end_for_lost_display() {
  exit_now(exit_requested_ ? exit_status_ : 0);
}

void GtkEventLoop::run_exiting() {
  if (exited_) return;
  exited_ = true;
  for (const auto& prepare : prepare_) prepare();
  if (exiting_) exiting_();
}

void GtkEventLoop::on_activate(GtkApplication*, gpointer self) {
  auto* loop = static_cast<GtkEventLoop*>(self);
  if (loop->activated_) return;
  loop->activated_ = true;
  if (loop->started_) loop->started_();
}

void GtkEventLoop::on_shutdown(GApplication*, gpointer self) {
  static_cast<GtkEventLoop*>(self)->run_exiting();
}

gboolean GtkEventLoop::on_signal(gpointer self) {
  static_cast<GtkEventLoop*>(self)->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace zentick::platform::linux_host
