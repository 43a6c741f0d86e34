#pragma once

#include <gtk/gtk.h>

#include "config/window_settings.hpp"
#include "platform/linux/gtk_event_loop.hpp"
#include "platform/window.hpp"

namespace zentick::platform::linux_host {

// What every GTK window kind makes the same way: a hidden application window titled and named
// by the settings, at their default size, transparent (an RGBA visual, nothing painted by the
// window itself), taking input on the card only (keep_input_to_card). What a kind asks of the
// window manager or the compositor (decorations, resizing, stacking, taskbar) it sets itself.
GtkWindow* new_card_window(GtkApplication* application, const config::WindowSettings& settings);

// A window kind's "delete-event" handler: tells the core that the system asks to close, then takes
// the loop's exit path, which destroys the window; so GTK must not (TRUE).
gboolean close_through_exit_path(GtkEventLoop& loop, const WindowEvents& events);

}  // namespace zentick::platform::linux_host
