#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "config/window_settings.hpp"
#include "platform/windows/win32_window.hpp"

namespace zentick::platform::windows {
namespace {

// The physical mouse buttons as the system sees them, pressed and released through SendInput,
// with the user's choice of swapped buttons set for a case; both put back afterwards.
enum class Button { none, left, right };

class Buttons {
 public:
  explicit Buttons(bool swapped) : was_swapped_(GetSystemMetrics(SM_SWAPBUTTON) != 0) {
    SwapMouseButton(swapped ? TRUE : FALSE);
  }
  ~Buttons() {
    hold(Button::none);
    SwapMouseButton(was_swapped_ ? TRUE : FALSE);
  }
  Buttons(const Buttons&) = delete;
  Buttons& operator=(const Buttons&) = delete;

  // Leaves exactly `button` held (or none), and waits until the system reports it so.
  ::testing::AssertionResult hold(Button button) {
    set(VK_LBUTTON, button == Button::left, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    set(VK_RBUTTON, button == Button::right, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    for (int i = 0; i < 500; ++i) {
      if (down(VK_LBUTTON) == (button == Button::left) &&
          down(VK_RBUTTON) == (button == Button::right)) {
        return ::testing::AssertionSuccess();
      }
      Sleep(10);
    }
    return ::testing::AssertionFailure() << "the system does not report the buttons as set";
  }

 private:
  static bool down(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }
  static void set(int key, bool wanted, DWORD press, DWORD release) {
    if (down(key) == wanted) return;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = wanted ? press : release;
    SendInput(1, &input, sizeof input);
  }

  bool was_swapped_;
};

// start_drag asks for a system move only while the primary button is held: when it is called
// (the page's answer to a press comes late, maybe after the release) and again when the move
// would start (the request waits in the window's queue). A move started without the button
// held would make the window follow the pointer until the next click. Each check is needed on
// its own: a tap whose late start_drag finds the next press already down when its request runs
// passes the second check, and a release while the request waits passes the first.
TEST(Win32WindowDrag, MovesOnlyWhileThePrimaryButtonIsHeldAtTheCallAndAtTheMove) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display for Wine";
  struct Case {
    const char* what;
    bool swapped;
    Button at_call, at_move;
    bool moves;
  };
  const Case cases[] = {
      {"held throughout", false, Button::left, Button::left, true},
      {"a tap: released before the call", false, Button::none, Button::none, false},
      {"released while the move waited", false, Button::left, Button::none, false},
      {"a tap, and the next press down when the move runs", false, Button::none, Button::left,
       false},
      {"the secondary button held", false, Button::right, Button::right, false},
      {"swapped: the right button held throughout", true, Button::right, Button::right, true},
      {"swapped: the left (secondary) button held", true, Button::left, Button::left, false},
      {"swapped: released while the move waited", true, Button::right, Button::none, false},
      {"swapped: a tap, and the next press down when the move runs", true, Button::none,
       Button::right, false},
  };
  auto created = Win32Window::create(config::main_window, {});
  ASSERT_TRUE(created.ok()) << created.error();
  const std::unique_ptr<Win32Window> window = std::move(created).value();
  int moves = 0;
  // The system move is counted, not run: its loop would wait for a release.
  window->set_message_filter([&moves](UINT message, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_SYSCOMMAND || (w & 0xFFF0) != SC_MOVE) return std::nullopt;
    ++moves;
    return 0;
  });
  window->show();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    moves = 0;
    Buttons buttons(c.swapped);
    ASSERT_TRUE(buttons.hold(c.at_call));
    const Status status = window->start_drag();
    EXPECT_TRUE(status.ok()) << status.error();
    // Queued behind whatever start_drag asked of the window's thread.
    bool behind = false;
    ASSERT_TRUE(window->post([&behind] { behind = true; }));
    ASSERT_TRUE(buttons.hold(c.at_move));
    MSG message;
    while (!behind && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    EXPECT_EQ(moves, c.moves ? 1 : 0);
  }
}

}  // namespace
}  // namespace zentick::platform::windows
