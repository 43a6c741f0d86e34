#pragma once

#include <string_view>

namespace zentick::config {

// The one widget window. Sizes are logical pixels.
struct WindowSettings {
  std::string_view label = "main";
  std::string_view title = "Zentick";
  std::string_view page = "index.html";
  int width = 460;
  int height = 194;
  bool centered = true;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = true;
  bool decorations = false;
  bool transparent = true;
  bool shadow = false;
  bool always_on_top = true;
  bool skip_taskbar = true;
  bool visible = true;
  bool focus = true;
  // The card inside the window, as src/styles.css draws it: the body's padding (the card's inset
  // on every side; the card's max-width and max-height are the window's size less twice this) and
  // the card's border-radius (--radius). Only the card takes the pointer (config/card_shape.hpp).
  int card_inset = 10;
  int card_radius = 4;
};

inline constexpr WindowSettings main_window{};

}  // namespace zentick::config
