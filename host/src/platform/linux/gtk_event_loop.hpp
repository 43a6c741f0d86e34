#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace zentick::platform::linux_host {

// The GTK application and its main loop: the display connection, SIGTERM and SIGINT, the exit
// path (GApplication "shutdown", or a lost display), and the hop to the main thread. Everything
// but post() runs on the main thread.
class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop() = default;
  ~GtkEventLoop() override;
  GtkEventLoop(const GtkEventLoop&) = delete;
  GtkEventLoop& operator=(const GtkEventLoop&) = delete;

  // Opens the display of the chosen path: X11 (or XWayland), or Wayland.
  Status open() override;
  int run(std::function<void()> started, std::function<void()> exiting) override;
  void exit(int status) override;
  void post(std::function<void()> task) override;

  // The application while the loop runs, else null; windows belong to it.
  GtkApplication* application() const { return app_.get(); }

  // Runs just before the exit run event, on every way out. A window stops asking X there: after
  // a lost display connection any Xlib call would fail again.
  void before_exiting(std::function<void()> prepare) { prepare_.push_back(std::move(prepare)); }

  // The exit run event and the end of the process at once, for when the loop cannot go on (the
  // display connection is lost).
  [[noreturn]] void exit_now(int status);
  // The same for a display that went away under the widget (the connection closed, the widget's
  // window destroyed by another client): status 0, or the one an exit already asked for.
  [[noreturn]] void end_for_lost_display();
  // Takes that exit where GDK's Wayland backend says it lost the connection, just before GDK ends
  // the process itself with status 1. open() calls it on Wayland.
  void end_on_lost_wayland_messages();

 private:
  static void on_activate(GtkApplication* app, gpointer self);
  static void on_shutdown(GApplication* app, gpointer self);
  static gboolean on_signal(gpointer self);
  void run_exiting();

  GObjectPtr<GtkApplication> app_;
  std::function<void()> started_;
  std::function<void()> exiting_;
  std::vector<std::function<void()>> prepare_;
  bool activated_ = false;
  bool exit_requested_ = false;
  bool exited_ = false;  // the exit run event has run
  int exit_status_ = 0;
  guint sigterm_source_ = 0;
  guint sigint_source_ = 0;
  guint hangup_source_ = 0;  // the Wayland connection's end
};

}  // namespace zentick::platform::linux_host
