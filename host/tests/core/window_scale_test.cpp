#include <gtest/gtest.h>

#include "config/window_scale.hpp"

namespace zentick::config {
namespace {

TEST(WindowScale, SizesTheWindowAndRasterizesThePageByTheMonitorScaleAlone) {
  struct Case {
    unsigned dpi;
    DeviceSize size;
    double rasterization;
  };
  const Case cases[] = {
      {96, {460, 194}, 1.0},   {120, {575, 243}, 1.25},
      {144, {690, 291}, 1.5},  {168, {805, 340}, 1.75},
      {192, {920, 388}, 2.0},  {240, {1150, 485}, 2.5},
      {288, {1380, 582}, 3.0}, {72, {345, 146}, 0.75},
      {0, {460, 194}, 1.0},  // the system could not tell the monitor's DPI
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const WindowScale scale = window_scale(main_window, c.dpi);
    EXPECT_EQ(scale.size, c.size);
    EXPECT_DOUBLE_EQ(scale.rasterization, c.rasterization);
  }
}

TEST(WindowScale, ThePageAlwaysLaysOutInTheLogicalWindowSize) {
  // The page's layout viewport is the window's device size over the rasterization scale: within
  // half a device pixel of 460 x 194 at every monitor scale, so the 440 x 174 card with its 10 px
  // margin never overflows, whatever the user's text size.
  for (unsigned dpi = 72; dpi <= 480; dpi += 6) {
    SCOPED_TRACE(dpi);
    const WindowScale scale = window_scale(main_window, dpi);
    const double rounding = 0.5 / scale.rasterization + 1e-9;
    EXPECT_NEAR(scale.size.width / scale.rasterization, main_window.width, rounding);
    EXPECT_NEAR(scale.size.height / scale.rasterization, main_window.height, rounding);
  }
}

}  // namespace
}  // namespace zentick::config
