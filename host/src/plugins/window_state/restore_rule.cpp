#include "plugins/window_state/restore_rule.hpp"

namespace zentick::plugins {

std::optional<platform::PhysicalPoint> restore_point(
    const WindowState& saved, StateFlags flags, std::span<const platform::PhysicalRect> monitors,
    const CardBox& card) {
  if (saved == WindowState{} || !has(flags, StateFlags::position)) return std::nullopt;
  if (!card_has_corner_on({saved.x, saved.y}, card, monitors)) return std::nullopt;
  if (saved.maximized) return platform::PhysicalPoint{saved.prev_x, saved.prev_y};
  return platform::PhysicalPoint{saved.x, saved.y};
}

}  // namespace zentick::plugins
