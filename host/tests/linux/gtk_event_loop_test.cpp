#include <gtest/gtest.h>

#include "platform/linux/gtk_event_loop.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macros would replace names of ours and of GoogleTest's.
#undef Status
#undef None

#include <cstdio>
#include <cstdlib>

#include "linux/xvfb_display.hpp"

namespace zentick::platform::linux_host {
namespace {

// An X error about a window, raised before GDK has read that the window is gone, the way paints
// into the widget's window fail once another client destroyed it. The loop is opened in the
// forked child only, so the parent never talks to the display.
[[noreturn]] void raise_error_about(bool own_window_destroyed) {
  GtkEventLoop loop;
  if (!loop.open().ok()) std::_Exit(10);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(window);
  Display* own = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
  XID target = GDK_WINDOW_XID(gtk_widget_get_window(window));
  if (own_window_destroyed) {
    Display* other = XOpenDisplay(nullptr);
    if (!other) std::_Exit(11);
    XDestroyWindow(other, target);
    XSync(other, False);
  } else {
    target = 0x3fffff;  // no window of the widget's: not even one of this client's
  }
  XCreatePixmap(own, target, 1, 1, 24);
  XSync(own, False);
  std::_Exit(12);  // the error did not end the program
}

TEST(GtkEventLoopXErrors, AnErrorAboutTheWidgetsVanishedWindowEndsAsALostDisplayOthersAsBefore) {
  testing::XvfbDisplay display("640x480x24");
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  EXPECT_EXIT(raise_error_about(true), ::testing::ExitedWithCode(0), "")
      << "the widget's own window destroyed by another client: status 0";
  // GDK's own handler still decides every other error: it ends the program with status 1.
  EXPECT_EXIT(raise_error_about(false), ::testing::ExitedWithCode(1), "X Window System error");
}

// GDK's Wayland backend says what it found and then calls _exit(1) itself, from wherever it was:
// the child says the same and ends the same way. The exit run event prints "saved".
[[noreturn]] void gdk_says(const char* message) {
  GtkEventLoop loop;
  loop.end_on_lost_wayland_messages();
  loop.before_exiting([] { std::fputs("saved\n", stderr); });
  g_log_structured_standard("Gdk", G_LOG_LEVEL_MESSAGE, __FILE__, G_STRINGIFY(__LINE__), G_STRFUNC,
                            "%s", message);
  std::_Exit(1);
}

// The same words through GLib's older call, as GDK's other messages come.
[[noreturn]] void gdk_logs(const char* message) {
  GtkEventLoop loop;
  loop.end_on_lost_wayland_messages();
  loop.before_exiting([] { std::fputs("saved\n", stderr); });
  g_log("Gdk", G_LOG_LEVEL_MESSAGE, "%s", message);
  std::_Exit(1);
}

TEST(GtkEventLoopWaylandLoss, EveryWayGdkEndsForALostConnectionTakesTheExitPathWithStatusZero) {
  // A write into the socket of a compositor that died fails in the flush before a poll, before
  // the hang-up source can run; a read or a dispatch can fail as well.
  for (const char* lost :
       {"Error flushing display: Broken pipe", "Error flushing display: Connection reset by peer",
        "Error reading events from display: Connection reset by peer",
        "Lost connection to Wayland compositor.",
        "Error 32 (Broken pipe) dispatching to Wayland display."}) {
    EXPECT_EXIT(gdk_says(lost), ::testing::ExitedWithCode(0), "^saved\n$") << lost;
    EXPECT_EXIT(gdk_logs(lost), ::testing::ExitedWithCode(0), "^saved\n$") << lost;
  }
  // Any other message of GDK's is printed as before, and ends nothing.
  EXPECT_EXIT(gdk_says("Error flushing the clipboard"), ::testing::ExitedWithCode(1),
              "Error flushing the clipboard");
  EXPECT_EXIT(gdk_logs("Error flushing the clipboard"), ::testing::ExitedWithCode(1),
              "Error flushing the clipboard");
}

}  // namespace
}  // namespace zentick::platform::linux_host
