#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "config/card_shape.hpp"
#include "config/window_settings.hpp"
#include "platform/windows/win32_window.hpp"

namespace zentick::platform::windows {
namespace {

// Pixels of the window's region that disagree with the card's bands (at most a few reported).
std::string region_mismatch(HWND window, int width, int height, double scale) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const int kind = GetWindowRgn(window, region);
  std::ostringstream wrong;
  if (kind == ERROR) {
    wrong << "no window region";
  } else {
    const auto bands = config::card_bands(width, height, scale);
    int count = 0;
    for (int y = -1; y <= height; ++y) {
      for (int x = -1; x <= width; ++x) {
        bool in_card = false;
        for (const auto& b : bands) {
          in_card |= x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
        }
        if ((PtInRegion(region, x, y) != FALSE) != in_card && ++count <= 4) {
          wrong << "(" << x << "," << y << (in_card ? " left out) " : " let in) ");
        }
      }
    }
    if (count > 4) wrong << "and " << count - 4 << " more";
  }
  DeleteObject(region);
  return wrong.str();
}

TEST(Win32WindowRegion, IsTheCardsShapeAtEveryDpiTheWindowMovesTo) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display for Wine";
  auto created = Win32Window::create(config::main_window, {});
  ASSERT_TRUE(created.ok()) << created.error();
  const auto window = std::move(created).value();
  const HWND handle = window->handle();
  EXPECT_EQ(region_mismatch(handle, 460, 194, 1.0), "") << "at creation";

  struct Case {
    UINT dpi;
    int width, height;  // what the system suggests with WM_DPICHANGED
  };
  const Case cases[] = {
      {144, 690, 291}, {120, 575, 243}, {192, 920, 388}, {168, 805, 340}, {96, 460, 194}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    RECT suggested{20, 20, 20 + c.width, 20 + c.height};
    SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    GetClientRect(handle, &client);
    ASSERT_EQ(client.right, c.width);
    ASSERT_EQ(client.bottom, c.height);
    EXPECT_EQ(region_mismatch(handle, c.width, c.height, c.dpi / 96.0), "");
  }
}

}  // namespace
}  // namespace zentick::platform::windows
