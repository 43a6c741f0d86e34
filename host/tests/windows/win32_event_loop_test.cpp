#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "config/window_settings.hpp"
#include "platform/windows/win32_event_loop.hpp"
#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows {
namespace {

using ::testing::ElementsAre;

// Whatever way the session may end (a shut-down, a log-off, an installer closing the program for
// an update), the position is saved first, then the program asks to be started again after the
// restart, with no arguments, and not after a crash or a hang.
TEST(Win32EventLoop, ASessionThatMayEndSavesThenAsksToComeBackAfterTheRestart) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display for Wine";
  struct Case {
    const char* why;
    LPARAM reason;
  };
  const Case cases[] = {{"shut-down", 0},
                        {"log-off", static_cast<LPARAM>(ENDSESSION_LOGOFF)},
                        {"an installer closes it", static_cast<LPARAM>(ENDSESSION_CLOSEAPP)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> calls;
    Win32EventLoop loop([&calls](PCWSTR command_line, DWORD flags) {
      std::string flag_names;
      if (flags & RESTART_NO_CRASH) flag_names += " no-crash";
      if (flags & RESTART_NO_HANG) flag_names += " no-hang";
      if (flags & RESTART_NO_PATCH) flag_names += " no-patch";
      if (flags & RESTART_NO_REBOOT) flag_names += " no-reboot";
      calls.push_back("restart '" + narrow(command_line) + "'" + flag_names);
      return S_OK;
    });
    auto made = loop.make_window(config::main_window,
                                 {.moved = {},
                                  .placed = {},
                                  .close_requested = {},
                                  .move_ended = {},
                                  .session_ending = [&calls] { calls.push_back("save"); }});
    ASSERT_TRUE(made.ok()) << made.error();
    const auto window = std::move(made).value();
    const HWND handle = static_cast<Win32Window*>(window.get())->handle();

    EXPECT_EQ(SendMessageW(handle, WM_QUERYENDSESSION, 0, c.reason), TRUE);
    EXPECT_THAT(calls, ElementsAre("save", "restart '' no-crash no-hang"));
  }
}

}  // namespace
}  // namespace zentick::platform::windows
