#pragma once

#include <optional>
#include <span>

#include "platform/monitors.hpp"
#include "platform/window.hpp"
#include "plugins/window_state/card_on_screen.hpp"
#include "plugins/window_state/window_state.hpp"

namespace zentick::plugins {

// Where a window with this saved record goes at creation: the saved corner (or, for a maximized
// record, the corner it had before maximizing) when the card of a window standing there (the
// window less its clear margin, at the monitor's scale) has a corner on a connected monitor;
// nothing when the record is the default one, POSITION is clear, or that card lies on no monitor
// (the window then stays where the configuration put it). The card, not the window's own corner,
// decides: a card flush against a monitor's top or left edge puts the window's corner off the
// monitor, and comes back there as one flush against the bottom or right edge does.
std::optional<platform::PhysicalPoint> restore_point(
    const WindowState& saved, StateFlags flags, std::span<const platform::PhysicalRect> monitors,
    const CardBox& card);

}  // namespace zentick::plugins
