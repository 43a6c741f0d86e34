// The yardstick for the widget's figures: a bare WebKitGTK window of the widget's size and
// transparency, in WebKit's default configuration, whose page changes one text per second on the
// whole second.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include "tick_reporter.hpp"

namespace {

constexpr const char* page = R"html(<!DOCTYPE html>
<html><head><meta charset="UTF-8"><style>
html, body { margin: 0; height: 100%; background: transparent; color: #f4f5fb; }
body { display: flex; align-items: center; justify-content: center; font: 48px sans-serif; }
</style></head>
<body><span id="clock-seconds">--</span>
<script>
const seconds = document.getElementById("clock-seconds");
function tick() {
  seconds.textContent = String(new Date().getSeconds()).padStart(2, "0");
  setTimeout(tick, 1000 - (Date.now() % 1000));
}
tick();
</script></body></html>)html";

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  g_unix_signal_add(SIGTERM, quit, nullptr);
  g_unix_signal_add(SIGINT, quit, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  WebKitUserScript* reporter =
      webkit_user_script_new(zentick::bench::tick_reporter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, reporter);
  webkit_user_script_unref(reporter);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
  g_object_unref(scripts);
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &transparent);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  gtk_widget_set_size_request(view, 460, 194);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
