#include "config/card_shape.hpp"

#include <algorithm>
#include <cmath>

namespace zentick::config {
namespace {

constexpr double max_scale = 64.0;
constexpr int max_size = 1 << 20;
// Edges such as 10 × 1.15 land a hair off a pixel centre; the slack keeps both sides on one rule.
constexpr double slack = 1e-6;

// The first pixel whose centre is at or after this edge.
int first_at_or_after(double edge) {
  return static_cast<int>(std::ceil(edge - 0.5 - slack));
}

}  // namespace

std::vector<Band> card_bands(int width, int height, double scale, const WindowSettings& window) {
  if (!(scale > 0.0 && scale <= max_scale)) return {};
  if (width < 0 || height < 0 || width > max_size || height > max_size) return {};

  // Logical layout, as the page's flex body does it.
  const double view_width = width / scale;
  const double view_height = height / scale;
  const double inset = window.card_inset;
  const double card_width = std::min<double>(window.width - 2.0 * inset, view_width - 2.0 * inset);
  const double card_height =
      std::min<double>(window.height - 2.0 * inset, view_height - 2.0 * inset);
  if (!(card_width > 0.0 && card_height > 0.0)) return {};
  // CSS shrinks a radius that does not fit the box.
  const double radius =
      std::clamp<double>(window.card_radius, 0.0, std::min(card_width, card_height) / 2.0) * scale;

  const double left = (view_width - card_width) / 2.0 * scale;
  const double top = (view_height - card_height) / 2.0 * scale;
  const double right = left + card_width * scale;
  const double bottom = top + card_height * scale;

  std::vector<Band> bands;
  const int last_row = first_at_or_after(bottom);
  for (int row = first_at_or_after(top); row < last_row; ++row) {
    const double centre = row + 0.5;
    // How far the row's centre reaches into a corner's quarter circle.
    const double into_corner = std::max({0.0, top + radius - centre, centre - (bottom - radius)});
    const double cut =
        into_corner > 0.0
            ? radius - std::sqrt(std::max(0.0, radius * radius - into_corner * into_corner))
            : 0.0;
    const int x0 = first_at_or_after(left + cut);
    const int x1 = first_at_or_after(right - cut);
    if (x1 <= x0) continue;
    if (!bands.empty() && bands.back().x == x0 && bands.back().width == x1 - x0 &&
        bands.back().y + bands.back().height == row) {
      ++bands.back().height;
    } else {
      bands.push_back({x0, row, x1 - x0, 1});
    }
  }
  return bands;
}

}  // namespace zentick::config
