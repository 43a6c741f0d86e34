#include "plugins/window_state/restore_rule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zentick::plugins {

std::optional<platform::PhysicalPoint> restore_point(
    const WindowState& saved, StateFlags flags, std::span<const platform::PhysicalRect> monitors) {
  if (saved == WindowState{} || !has(flags, StateFlags::position)) return std::nullopt;
  const std::int64_t left = saved.x;
  const std::int64_t top = saved.y;
  const std::int64_t right = left + saved.width;
  const std::int64_t bottom = top + saved.height;
  const std::array<std::array<std::int64_t, 2>, 4> corners{
      {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  const bool on_a_monitor = std::any_of(monitors.begin(), monitors.end(), [&](const auto& monitor) {
    return std::any_of(corners.begin(), corners.end(),
                       [&](const auto& corner) { return monitor.contains(corner[0], corner[1]); });
  });
  if (!on_a_monitor) return std::nullopt;
  if (saved.maximized) return platform::PhysicalPoint{saved.prev_x, saved.prev_y};
  return platform::PhysicalPoint{saved.x, saved.y};
}

}  // namespace zentick::plugins
