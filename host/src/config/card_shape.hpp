#pragma once

#include <vector>

#include "config/window_settings.hpp"

namespace zentick::config {

// Rows [y, y + height) of columns [x, x + width), in device pixels from the window's top-left.
struct Band {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Band&, const Band&) = default;
};

// The card's rounded rectangle in a window whose client area is width × height device pixels at
// this scale (device pixels per logical pixel), laid out as the page lays it out: as large as the
// window less the inset allows, at most the window settings' size less the inset, centred. A pixel
// belongs to the card when its centre lies inside the shape. The answer is disjoint bands, top to
// bottom, each one run of rows with the same columns, ready for a region built from rectangles
// (cairo_region_t, CreateRectRgn + CombineRgn, ExtCreateRegion). It is empty when the scale is
// not a positive number up to 64, a size is negative or above 1 << 20, or the window holds no card.
std::vector<Band> card_bands(int width, int height, double scale,
                             const WindowSettings& window = main_window);

}  // namespace zentick::config
