#include "platform/linux/card_window.hpp"

#include "config/identity.hpp"
#include "platform/linux/card_input_shape.hpp"

namespace zentick::platform::linux_host {

GtkWindow* new_card_window(GtkApplication* application, const config::WindowSettings& settings) {
  GtkWidget* widget = gtk_application_window_new(application);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, settings.title.data());
  // The theme icon the package installs, named by the identifier.
  gtk_window_set_icon_name(window, config::identity.identifier.data());
  gtk_window_set_default_size(window, settings.width, settings.height);
  // Transparency needs an RGBA visual and a window that paints nothing itself.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
    gtk_widget_set_visual(widget, visual);
  }
  gtk_widget_set_app_paintable(widget, TRUE);
  // The margin around the card is transparent: clicks there reach what lies beneath.
  keep_input_to_card(window, settings);
  return window;
}

gboolean close_through_exit_path(GtkEventLoop& loop, const WindowEvents& events) {
  if (events.close_requested) events.close_requested();
  loop.exit(0);
  return TRUE;
}

}  // namespace zentick::platform::linux_host
