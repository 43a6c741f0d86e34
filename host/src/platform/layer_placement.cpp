#include "platform/layer_placement.hpp"

#include <algorithm>
#include <cstdint>

namespace zentick::platform {
namespace {

std::int64_t floor_divide(std::int64_t value, std::int64_t by) {
  std::int64_t quotient = value / by;
  if (value % by != 0 && (value < 0) != (by < 0)) --quotient;
  return quotient;
}

int scale_of(const ScaledMonitor& monitor) {
  return monitor.scale > 0 ? monitor.scale : 1;
}

}  // namespace

std::optional<LayerPlace> layer_place_at(std::span<const ScaledMonitor> monitors,
                                         PhysicalPoint point) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const ScaledMonitor& m = monitors[i];
    const std::int64_t scale = scale_of(m);
    const std::int64_t left = std::int64_t{m.x} * scale;
    const std::int64_t top = std::int64_t{m.y} * scale;
    if (m.width <= 0 || m.height <= 0) continue;
    if (point.x < left || point.x >= left + std::int64_t{m.width} * scale || point.y < top ||
        point.y >= top + std::int64_t{m.height} * scale) {
      continue;
    }
    return layer_place_on(monitors, i, point);
  }
  return std::nullopt;
}

LayerPlace layer_place_on(std::span<const ScaledMonitor> monitors, std::size_t monitor,
                          PhysicalPoint point) {
  if (monitor >= monitors.size()) return LayerPlace{monitor, 0, 0};
  const ScaledMonitor& m = monitors[monitor];
  const std::int64_t scale = scale_of(m);
  return LayerPlace{monitor,
                    static_cast<int>(floor_divide(point.x - std::int64_t{m.x} * scale, scale)),
                    static_cast<int>(floor_divide(point.y - std::int64_t{m.y} * scale, scale))};
}

LayerPlace centred_layer_place(std::span<const ScaledMonitor> monitors, std::size_t monitor,
                               int width, int height) {
  if (monitor >= monitors.size()) return LayerPlace{monitor, 0, 0};
  const ScaledMonitor& m = monitors[monitor];
  return LayerPlace{monitor, std::max(0, (m.width - width) / 2),
                    std::max(0, (m.height - height) / 2)};
}

std::optional<PhysicalPoint> layer_place_position(std::span<const ScaledMonitor> monitors,
                                                  const LayerPlace& place) {
  if (place.monitor >= monitors.size()) return std::nullopt;
  const ScaledMonitor& m = monitors[place.monitor];
  const std::int64_t scale = scale_of(m);
  return PhysicalPoint{static_cast<std::int32_t>((std::int64_t{m.x} + place.left) * scale),
                       static_cast<std::int32_t>((std::int64_t{m.y} + place.top) * scale)};
}

}  // namespace zentick::platform
