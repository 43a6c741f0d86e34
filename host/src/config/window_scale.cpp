#include "config/window_scale.hpp"

namespace zentick::config {
namespace {

// Rounded to nearest, halves up, as the system's MulDiv rounds positive values.
int scaled(int logical, unsigned dpi) {
  return static_cast<int>((static_cast<long long>(logical) * dpi + 48) / 96);
}

}  // namespace

WindowScale window_scale(const WindowSettings& settings, unsigned dpi) {
  if (dpi == 0) dpi = 96;
  return {{scaled(settings.width, dpi), scaled(settings.height, dpi)}, dpi / 96.0};
}

}  // namespace zentick::config
