#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "config/window_settings.hpp"
#include "platform/monitors.hpp"
#include "platform/window.hpp"

namespace zentick::plugins {

// The card inside the widget window, in logical pixels: the window's size and the clear margin
// around the card on every side. Only the card is what the user sees and places.
struct CardBox {
  int window_width = 0;
  int window_height = 0;
  int inset = 0;
};
constexpr CardBox card_box(const config::WindowSettings& settings) {
  return {settings.width, settings.height, settings.card_inset};
}

// The card of a window whose outer top-left corner is `corner`, at `scale` physical pixels per
// logical one, in physical pixels. Wide numbers: a corner at the end of the 32-bit range stays
// exact.
struct CardRect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const CardRect&, const CardRect&) = default;
};
CardRect card_at(platform::PhysicalPoint corner, const CardBox& box, double scale);

// Whether one of the card's four corner pixels lies on a monitor of the list, the card taken at
// that monitor's scale.
bool card_has_corner_on(platform::PhysicalPoint corner, const CardBox& box,
                        std::span<const platform::PhysicalRect> monitors);

// How many of the card's pixels the monitors show, the card taken at the scale of the monitor
// that shows most of it (the first monitor's scale when none does).
std::int64_t card_pixels_shown(platform::PhysicalPoint corner, const CardBox& box,
                               std::span<const platform::PhysicalRect> monitors);

// After the monitors changed from `before` to `now`: where a window at `corner` goes when the
// change hid part of its card (a smaller share of it shows than before, and not all of it), the
// nearest corner from which the whole card shows on one monitor (at that monitor's scale; a card
// larger than the monitor goes to its top-left). Nothing when the card shows as well as before
// or wholly, or when no monitor is connected.
std::optional<platform::PhysicalPoint> rescue_point(platform::PhysicalPoint corner,
                                                    const CardBox& box,
                                                    std::span<const platform::PhysicalRect> before,
                                                    std::span<const platform::PhysicalRect> now);

}  // namespace zentick::plugins
