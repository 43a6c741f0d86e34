#pragma once

#include "config/window_settings.hpp"

namespace zentick::config {

// The widget window's size in device pixels.
struct DeviceSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const DeviceSize&, const DeviceSize&) = default;
};

// How the widget is scaled on a monitor of `dpi` dots per inch (96 is 100 %). The window is the
// configured logical size times dpi/96, and the page is rasterized at exactly dpi/96 as well, so
// the page always lays out in the configured logical size: the user's text-size setting, which
// a web view would otherwise multiply in, never makes the card overflow its window. A dpi of 0
// (the system could not say) counts as 96.
struct WindowScale {
  DeviceSize size;
  double rasterization = 1.0;
};
WindowScale window_scale(const WindowSettings& settings, unsigned dpi);

}  // namespace zentick::config
