#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/window.hpp"

namespace zentick::platform {

// A monitor as a Wayland layer surface is placed on it: logical geometry in the desktop layout,
// and the scale factor from logical to physical pixels.
struct ScaledMonitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int scale = 1;
};

// A layer surface anchored at a monitor's top-left corner: which monitor, and the left and top
// margins in logical pixels.
struct LayerPlace {
  std::size_t monitor = 0;
  int left = 0;
  int top = 0;
  friend bool operator==(const LayerPlace&, const LayerPlace&) = default;
};

// The place whose top-left corner is the physical point, on the monitor that holds it; none when
// no monitor does. A point between two physical pixels of a logical one goes to the logical pixel
// that holds it.
std::optional<LayerPlace> layer_place_at(std::span<const ScaledMonitor> monitors,
                                         PhysicalPoint point);

// The place on one monitor whose top-left corner is the physical point, wherever the point lies:
// margins off the monitor's top or left edge are negative. A monitor not in the list gives the
// margins 0.
LayerPlace layer_place_on(std::span<const ScaledMonitor> monitors, std::size_t monitor,
                          PhysicalPoint point);

// A surface of this logical size centred on a monitor (at its top-left when it is larger).
LayerPlace centred_layer_place(std::span<const ScaledMonitor> monitors, std::size_t monitor,
                               int width, int height);

// The physical top-left corner of a place; none when its monitor is not in the list.
std::optional<PhysicalPoint> layer_place_position(std::span<const ScaledMonitor> monitors,
                                                  const LayerPlace& place);

}  // namespace zentick::platform
