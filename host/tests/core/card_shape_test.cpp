#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "config/card_shape.hpp"
#include "support/temp_folder.hpp"

namespace zentick::config {
namespace {

struct Box {
  int x;
  int y;
  int width;
  int height;
  friend bool operator==(const Box&, const Box&) = default;
};

Box bounds(const std::vector<Band>& bands) {
  if (bands.empty()) return {0, 0, 0, 0};
  int left = bands.front().x, right = bands.front().x + bands.front().width;
  for (const Band& b : bands) {
    left = std::min(left, b.x);
    right = std::max(right, b.x + b.width);
  }
  const int top = bands.front().y;
  return {left, top, right - left, bands.back().y + bands.back().height - top};
}

bool in_bands(const std::vector<Band>& bands, int x, int y) {
  return std::any_of(bands.begin(), bands.end(), [&](const Band& b) {
    return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
  });
}

// The shape tested point by point: a pixel is the card's when its centre is no farther than the
// radius from the rectangle the corners' circles are centred on.
bool in_rounded_rect(double left, double top, double right, double bottom, double radius, int x,
                     int y) {
  const double cx = x + 0.5, cy = y + 0.5, slack = 1e-6;
  if (cx < left - slack || cx >= right - slack || cy < top - slack || cy >= bottom - slack) {
    return false;
  }
  const double qx = std::max({0.0, left + radius - cx, cx - (right - radius)});
  const double qy = std::max({0.0, top + radius - cy, cy - (bottom - radius)});
  return qx * qx + qy * qy <= radius * radius + slack;
}

struct ScaleCase {
  double scale;
  int width;  // the window's client area in device pixels
  int height;
  Box card;  // the card's device pixels, worked out by hand from the page's layout
};

// Windows round the client area at fractional scales, so the page's viewport is a little taller
// or shorter than 194 and the card (174 high at most) sits off the whole pixel; at 1.15 the left
// edge lands a rounding error past a pixel centre.
const std::vector<ScaleCase> scale_cases = {
    {1.0, 460, 194, {10, 10, 440, 174}},   {1.25, 575, 243, {12, 13, 550, 217}},
    {1.5, 690, 291, {15, 15, 660, 261}},   {1.75, 805, 340, {17, 18, 770, 304}},
    {2.0, 920, 388, {20, 20, 880, 348}},   {2.5, 1150, 485, {25, 25, 1100, 435}},
    {3.0, 1380, 582, {30, 30, 1320, 522}}, {1.0, 500, 250, {30, 38, 440, 174}},
    {1.0, 300, 100, {10, 10, 280, 80}},    {1.15, 529, 223, {11, 11, 506, 200}},
};

TEST(CardShape, CoversExactlyTheRoundedCardAtEveryScale) {
  const WindowSettings& w = main_window;
  for (const ScaleCase& c : scale_cases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << ", " << c.width << "x" << c.height);
    const std::vector<Band> bands = card_bands(c.width, c.height, c.scale);
    EXPECT_EQ(bounds(bands), c.card);

    const double vw = c.width / c.scale, vh = c.height / c.scale;
    const double cw = std::min(w.width - 2.0 * w.card_inset, vw - 2.0 * w.card_inset);
    const double ch = std::min(w.height - 2.0 * w.card_inset, vh - 2.0 * w.card_inset);
    const double left = (vw - cw) / 2 * c.scale, top = (vh - ch) / 2 * c.scale;
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool want = in_rounded_rect(left, top, left + cw * c.scale, top + ch * c.scale,
                                          w.card_radius * c.scale, x, y);
        if (want != in_bands(bands, x, y) && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << (want ? " missing" : " extra");
        }
      }
    }
    EXPECT_EQ(wrong, 0);

    // Bands ready for a banded region: top to bottom, disjoint, no two alike in a row.
    for (std::size_t i = 1; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].y, bands[i - 1].y + bands[i - 1].height);
      EXPECT_FALSE(bands[i].x == bands[i - 1].x && bands[i].width == bands[i - 1].width);
    }
  }
}

TEST(CardShape, CutsTheCornersOfTheWindowAtScaleOne) {
  // Radius 4: the centres of rows 10 and 11 are 3.5 and 2.5 above the corner circles' centres,
  // which leaves out two and one pixels at each end.
  EXPECT_EQ(card_bands(460, 194, 1.0), (std::vector<Band>{{12, 10, 436, 1},
                                                          {11, 11, 438, 1},
                                                          {10, 12, 440, 170},
                                                          {11, 182, 438, 1},
                                                          {12, 183, 436, 1}}));
  const std::vector<Band> bands = card_bands(460, 194, 1.0);
  struct Pixel {
    int x, y;
    bool card;
  };
  for (const Pixel p : std::vector<Pixel>{{10, 10, false},
                                          {11, 11, true},
                                          {449, 183, false},
                                          {448, 182, true},
                                          {9, 100, false},
                                          {10, 100, true},
                                          {449, 100, true},
                                          {450, 100, false},
                                          {230, 9, false},
                                          {230, 10, true},
                                          {230, 183, true},
                                          {230, 184, false}}) {
    EXPECT_EQ(in_bands(bands, p.x, p.y), p.card) << p.x << "," << p.y;
  }
}

TEST(CardShape, AnswersNothingForWindowsWithoutACardOrBadScales) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Bad {
    int width, height;
    double scale;
  };
  for (const Bad b : std::vector<Bad>{{460, 194, 0.0},
                                      {460, 194, -1.0},
                                      {460, 194, nan},
                                      {460, 194, inf},
                                      {460, 194, 65.0},
                                      {0, 0, 1.0},
                                      {20, 194, 1.0},
                                      {460, 20, 1.0},
                                      {-460, 194, 1.0},
                                      {460, -194, 1.0},
                                      {(1 << 20) + 1, 194, 1.0}}) {
    EXPECT_TRUE(card_bands(b.width, b.height, b.scale).empty())
        << b.width << "x" << b.height << " at " << b.scale;
  }
  // A card smaller than its corners takes the radius CSS would: half its short side.
  EXPECT_EQ(card_bands(26, 24, 1.0),
            (std::vector<Band>{{11, 10, 4, 1}, {10, 11, 6, 2}, {11, 13, 4, 1}}));
}

// The shape follows the page's stylesheet; a change there must come here too.
TEST(CardShape, MatchesThePageStyles) {
  const std::string css = zentick::testing::read_file(ZENTICK_PAGE_STYLES);
  // Every declaration of the rules that name exactly this selector, in order.
  auto rule = [&](const std::string& selector) {
    const std::regex block("(^|\\n)" + selector + "\\s*\\{([^}]*)\\}");
    std::string all;
    for (std::sregex_iterator it(css.begin(), css.end(), block), end; it != end; ++it) {
      all += (*it)[2].str();
    }
    return all;
  };
  auto px = [](const std::string& block, const std::string& property) {
    const std::regex decl("(^|[;\\s])" + property + ":\\s*(-?\\d+)px\\s*;");
    std::smatch m;
    return std::regex_search(block, m, decl) ? std::stoi(m[2].str()) : -1;
  };
  const WindowSettings& w = main_window;
  EXPECT_EQ(px(rule("body"), "padding"), w.card_inset);
  EXPECT_EQ(px(rule(":root"), "--radius"), w.card_radius);
  const std::string widget = rule("\\.widget");
  EXPECT_NE(widget.find("border-radius: var(--radius);"), std::string::npos);
  EXPECT_EQ(px(widget, "max-width"), w.width - 2 * w.card_inset);
  EXPECT_EQ(px(widget, "max-height"), w.height - 2 * w.card_inset);
}

}  // namespace
}  // namespace zentick::config
