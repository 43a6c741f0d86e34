#include "platform/layer_placement.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zentick::platform {
namespace {

// A 1280 x 800 monitor at scale 1, and a 1920 x 1080 logical one at scale 2 to its right.
constexpr ScaledMonitor monitors[] = {{0, 0, 1280, 800, 1}, {1280, 0, 1920, 1080, 2}};

TEST(LayerPlacement, APhysicalPointGoesToTheMonitorThatHoldsItAndBack) {
  struct Case {
    PhysicalPoint point;
    std::optional<LayerPlace> place;
    std::optional<PhysicalPoint> back;  // where that place stands, in physical pixels
  };
  const Case cases[] = {
      {{100, 120}, LayerPlace{0, 100, 120}, PhysicalPoint{100, 120}},
      {{0, 0}, LayerPlace{0, 0, 0}, PhysicalPoint{0, 0}},
      {{1279, 799}, LayerPlace{0, 1279, 799}, PhysicalPoint{1279, 799}},
      // The second monitor starts at physical 2560; odd points fall to the even one below.
      {{2560, 0}, LayerPlace{1, 0, 0}, PhysicalPoint{2560, 0}},
      {{2761, 401}, LayerPlace{1, 100, 200}, PhysicalPoint{2760, 400}},
      // Between the monitors' physical spans, and beyond every edge: no place.
      {{1280, 0}, std::nullopt, std::nullopt},
      {{-1, 0}, std::nullopt, std::nullopt},
      {{0, 800}, std::nullopt, std::nullopt},
      {{2560 + 3840, 0}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto place = layer_place_at(monitors, c.point);
    EXPECT_EQ(place, c.place) << c.point.x << "," << c.point.y;
    if (place) {
      EXPECT_EQ(layer_place_position(monitors, *place), c.back) << c.point.x;
    }
  }
}

TEST(LayerPlacement, CentredAsTheX11WindowIsAndNeverOffTheMonitor) {
  EXPECT_EQ(centred_layer_place(monitors, 0, 460, 194), (LayerPlace{0, 410, 303}));
  EXPECT_EQ(layer_place_position(monitors, centred_layer_place(monitors, 1, 460, 194)),
            (PhysicalPoint{2560 + 730 * 2, 443 * 2}));
  EXPECT_EQ(centred_layer_place(monitors, 0, 2000, 900), (LayerPlace{0, 0, 0}));
  EXPECT_EQ(layer_place_position(monitors, LayerPlace{2, 0, 0}), std::nullopt);
}

TEST(LayerPlacement, AMonitorWithoutAreaHoldsNothing) {
  constexpr ScaledMonitor broken[] = {{0, 0, 0, 0, 1}, {0, 0, 100, 100, 0}};
  EXPECT_EQ(layer_place_at(broken, {10, 10}), (LayerPlace{1, 10, 10}));
}

}  // namespace
}  // namespace zentick::platform
