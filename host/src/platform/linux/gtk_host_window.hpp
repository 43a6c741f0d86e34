#pragma once

#include <gtk/gtk.h>

#include "platform/window.hpp"

namespace zentick::platform::linux_host {

// A widget window of one of the Linux display paths (X11, a Wayland layer surface, a plain
// Wayland window): the web view goes into any of them the same way.
class GtkHostWindow : public Window {
 public:
  // Puts the content (the web view) in the window at the window's size and shows the content;
  // a drag starts from the content's last button press.
  virtual void set_content(GtkWidget* content, int width, int height) = 0;
};

}  // namespace zentick::platform::linux_host
