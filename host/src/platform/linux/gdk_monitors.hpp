#pragma once

#include "platform/monitors.hpp"

#include <vector>

namespace zentick::platform::linux_host {

// The monitors of GDK's default display in physical pixels: GDK's logical geometry times each
// monitor's scale factor. UI thread only.
class GdkMonitors : public Monitors {
 public:
  std::vector<PhysicalRect> connected() const override;
};

}  // namespace zentick::platform::linux_host
