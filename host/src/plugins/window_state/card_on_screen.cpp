#include "plugins/window_state/card_on_screen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentick::plugins {
namespace {

using platform::PhysicalPoint;
using platform::PhysicalRect;

std::int64_t physical(int logical, double scale) {
  return std::llround(logical * (scale > 0 ? scale : 1.0));
}

std::int64_t overlap(std::int64_t a, std::int64_t a_length, std::int64_t b, std::int64_t b_length) {
  return std::max<std::int64_t>(0, std::min(a + a_length, b + b_length) - std::max(a, b));
}

struct Shown {
  std::int64_t pixels = 0;
  std::int64_t of = 0;  // the card's own pixels at the scale counted
};

Shown shown(PhysicalPoint corner, const CardBox& box, std::span<const PhysicalRect> monitors) {
  Shown best;
  bool first = true;
  for (const PhysicalRect& scale_of : monitors) {
    const CardRect card = card_at(corner, box, scale_of.scale);
    Shown here{0, card.width * card.height};
    for (const PhysicalRect& m : monitors) {
      here.pixels += overlap(card.left, card.width, m.x, m.width) *
                     overlap(card.top, card.height, m.y, m.height);
    }
    if (first || here.pixels > best.pixels) best = here;
    first = false;
  }
  return best;
}

std::int32_t clamped(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

CardRect card_at(PhysicalPoint corner, const CardBox& box, double scale) {
  const std::int64_t inset = physical(box.inset, scale);
  return {std::int64_t{corner.x} + inset, std::int64_t{corner.y} + inset,
          std::max<std::int64_t>(0, physical(box.window_width, scale) - 2 * inset),
          std::max<std::int64_t>(0, physical(box.window_height, scale) - 2 * inset)};
}

bool card_has_corner_on(PhysicalPoint corner, const CardBox& box,
                        std::span<const PhysicalRect> monitors) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const PhysicalRect& m) {
    const CardRect card = card_at(corner, box, m.scale);
    const std::int64_t right = card.left + std::max<std::int64_t>(card.width, 1) - 1;
    const std::int64_t bottom = card.top + std::max<std::int64_t>(card.height, 1) - 1;
    return m.contains(card.left, card.top) || m.contains(right, card.top) ||
           m.contains(card.left, bottom) || m.contains(right, bottom);
  });
}

std::int64_t card_pixels_shown(PhysicalPoint corner, const CardBox& box,
                               std::span<const PhysicalRect> monitors) {
  return shown(corner, box, monitors).pixels;
}

std::optional<PhysicalPoint> rescue_point(PhysicalPoint corner, const CardBox& box,
                                          std::span<const PhysicalRect> before,
                                          std::span<const PhysicalRect> now) {
  if (now.empty()) return std::nullopt;
  const Shown after = shown(corner, box, now);
  const Shown earlier = shown(corner, box, before);
  // By the share of the card that shows: a scale change changes the card's own size.
  const auto share = [](const Shown& s) {
    return s.of > 0 ? static_cast<double>(s.pixels) / static_cast<double>(s.of) : 0.0;
  };
  if (after.pixels >= after.of || share(after) >= share(earlier)) return std::nullopt;
  std::optional<PhysicalPoint> nearest;
  double nearest_distance = 0;
  for (const PhysicalRect& m : now) {
    const CardRect card = card_at(corner, box, m.scale);
    const std::int64_t left = card.width >= m.width ? m.x
                                                    : std::clamp(card.left, std::int64_t{m.x},
                                                                 m.x + m.width - card.width);
    const std::int64_t top = card.height >= m.height ? m.y
                                                     : std::clamp(card.top, std::int64_t{m.y},
                                                                  m.y + m.height - card.height);
    const double dx = static_cast<double>(left - card.left);
    const double dy = static_cast<double>(top - card.top);
    const double distance = dx * dx + dy * dy;
    if (!nearest || distance < nearest_distance) {
      const std::int64_t inset = physical(box.inset, m.scale);
      nearest = PhysicalPoint{clamped(left - inset), clamped(top - inset)};
      nearest_distance = distance;
    }
  }
  return nearest;
}

}  // namespace zentick::plugins
