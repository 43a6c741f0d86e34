#pragma once

#include "platform/monitors.hpp"

#include <vector>

namespace zentick::platform::windows {

// The display monitors, in physical pixels for a per-monitor DPI aware process (the manifest
// makes the program one).
class WindowsMonitors final : public Monitors {
 public:
  std::vector<PhysicalRect> connected() const override;
};

}  // namespace zentick::platform::windows
