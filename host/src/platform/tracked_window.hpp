#pragma once

#include <cstdint>
#include <optional>

namespace zentick::platform {

struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// What the window-state rules need from a live window. Every query may fail (the window is
// gone, the system refuses); a failure is an empty optional, never a guess.
class TrackedWindow {
 public:
  virtual ~TrackedWindow() = default;
  // The outer top-left corner in physical pixels.
  virtual std::optional<PhysicalPoint> outer_position() const = 0;
  // Moves the outer top-left corner to a point in physical pixels.
  virtual void move_to(PhysicalPoint point) = 0;
  virtual std::optional<bool> is_minimized() const = 0;
  virtual std::optional<bool> is_maximized() const = 0;
};

}  // namespace zentick::platform
