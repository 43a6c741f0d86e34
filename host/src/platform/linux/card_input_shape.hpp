#pragma once

#include <gtk/gtk.h>

#include "config/window_settings.hpp"

namespace zentick::platform::linux_host {

// Lets the pointer through this window everywhere but the card: a click in the transparent margin
// reaches whatever lies beneath. The window's input shape is set to the card's rounded rectangle
// (config/card_shape.hpp) inside the window's content, on X11 as an input shape, on Wayland as
// the surface's input region, and set again whenever GTK may have replaced it or it may have gone
// stale: at realize, map, every size allocation and a change of scale. Called once, right after
// making the window (new_card_window, for every GTK window kind); the settings are copied.
void keep_input_to_card(GtkWindow* window, const config::WindowSettings& settings);

}  // namespace zentick::platform::linux_host
