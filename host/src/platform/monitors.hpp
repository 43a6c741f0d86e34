#pragma once

#include <cstdint>
#include <vector>

namespace zentick::platform {

// A rectangle in physical pixels, desktop coordinates. For a monitor, `scale` is its physical
// pixels per logical pixel (2 at GDK_SCALE=2 or a Wayland output at scale 2, 1.5 at 144 dpi), so
// the widget's physical size there can be told.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;

  // Left and top edges are inside, right and bottom edges are not. Wide arithmetic, so a
  // monitor at the far end of the 32-bit range does not overflow.
  constexpr bool contains(std::int64_t px, std::int64_t py) const {
    return x <= px && px < std::int64_t{x} + width && y <= py && py < std::int64_t{y} + height;
  }

  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// The monitors connected right now.
class Monitors {
 public:
  virtual ~Monitors() = default;
  virtual std::vector<PhysicalRect> connected() const = 0;
};

}  // namespace zentick::platform
