/*
 * Checks where the visible card falls on the monitors and when a monitor change should move its
 * window. card_at turns a window corner into the card's pixels, and rescue_point compares the
 * monitors before and after a change to give a new window corner, or nothing. Points name the
 * corner of the window, which lies one margin outside the card.
 */
#include "plugins/window_state/card_on_screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zentick::platform {
// GoogleTest finds PrintTo by argument-dependent lookup, so it must be declared in the namespace
// of PhysicalPoint for a failure to print coordinates.
void PrintTo(const PhysicalPoint& p, std::ostream* out);
}  // namespace zentick::platform

namespace zentick::plugins {
namespace {

using platform::PhysicalPoint;
using platform::PhysicalRect;

constexpr CardBox card = card_box(config::main_window);

TEST(CardOnScreen, TheCardIsTheWindowLessItsMarginAtTheScale) {
  EXPECT_EQ(card_at({-10, -10}, card, 1.0), (CardRect{0, 0, 440, 174}));
  EXPECT_EQ(card_at({100, 50}, card, 2.0), (CardRect{120, 70, 880, 348}));
  EXPECT_EQ(card_at({0, 0}, card, 1.5), (CardRect{15, 15, 660, 261}));
  // The card covers this monitor entirely, so the count stops at the monitor's 100 x 100 and not
  // at 440 x 174.
  EXPECT_EQ(card_pixels_shown({-10, -10}, card, std::vector<PhysicalRect>{{0, 0, 100, 100}}),
            100 * 100);
}

TEST(CardOnScreen, AMonitorChangeThatHidPartOfTheCardMovesItToTheNearestWholePlace) {
  // The primary 1920 x 1080 and a second 1280 x 1024 to its right.
  const std::vector<PhysicalRect> primary{{0, 0, 1920, 1080}};
  const std::vector<PhysicalRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const std::vector<PhysicalRect> three{
      {0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, 0, 1920, 1080}};
  const std::vector<PhysicalRect> smaller{{0, 0, 1280, 800}};
  // The fifth number is the scale: the pixels stay the same while the card grows to 880 x 348.
  const std::vector<PhysicalRect> primary_at_2{{0, 0, 1920, 1080, 2.0}};
  const struct {
    const char* why;
    PhysicalPoint corner;
    std::vector<PhysicalRect> before;
    std::vector<PhysicalRect> now;
    // Nothing means the window stays put. For a card pushed back to the right edge, 1470 + 10
    // margin + 440 card = 1920; at scale 2 it is 1020 + 20 + 880.
    std::optional<PhysicalPoint> expected;
  } cases[] = {
      {"across both, the second switched off: 36 px were left",
       {1874, 300},
       two,
       primary,
       PhysicalPoint{1470, 300}},
      {"wholly on the second, switched off", {2400, 300}, two, primary, PhysicalPoint{1470, 300}},
      {"on the second's bottom right, switched off",
       {2750, 840},
       two,
       primary,
       PhysicalPoint{1470, 840}},
      {"on a third, switched off: the second is nearer",
       {3300, 100},
       three,
       two,
       PhysicalPoint{2750, 100}},
      {"the screen shrank under the bottom right",
       {1400, 900},
       primary,
       smaller,
       PhysicalPoint{830, 616}},
      {"scale 2 makes the card overflow the right edge",
       {1400, 300},
       primary,
       primary_at_2,
       PhysicalPoint{1020, 300}},
      {"a monitor larger than the card only: its top-left",
       {50, 50},
       primary,
       {{0, 0, 300, 100}},
       PhysicalPoint{-10, -10}},
      // Nothing to do.
      {"the card still shows whole", {100, 100}, two, primary, std::nullopt},
      {"partly off by the user's choice, a monitor added", {-97, -90}, primary, two, std::nullopt},
      {"partly off by the user's choice, nothing changed for it",
       {-97, -90},
       two,
       primary,
       std::nullopt},
      {"flush against the edge that stays", {1470, -10}, two, primary, std::nullopt},
      {"no monitor left", {100, 100}, two, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rescue_point(c.corner, card, c.before, c.now), c.expected) << c.why;
  }
}

}  // namespace
}  // namespace zentick::plugins
