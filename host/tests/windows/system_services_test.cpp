#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "config/window_settings.hpp"
#include "platform/running_program.hpp"
#include "platform/windows/precise_clock.hpp"
#include "platform/windows/win32_window.hpp"
#include "platform/windows/windows_folders.hpp"
#include "platform/windows/windows_monitors.hpp"

namespace zentick::platform::windows {
namespace {

std::filesystem::path env_path(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

TEST(WindowsFolders, AreTheUsersRoamingAndLocalApplicationDataFolders) {
  const WindowsFolders folders;
  const auto roaming = folders.roaming_data();
  const auto local = folders.local_data();
  ASSERT_TRUE(roaming && local);
  EXPECT_TRUE(roaming->is_absolute()) << roaming->string();
  EXPECT_TRUE(std::filesystem::is_directory(*roaming)) << roaming->string();
  EXPECT_TRUE(std::filesystem::is_directory(*local)) << local->string();
  EXPECT_NE(*roaming, *local);
  // The same folders the shell hands every program in its environment.
  EXPECT_TRUE(std::filesystem::equivalent(*roaming, env_path(L"APPDATA")));
  EXPECT_TRUE(std::filesystem::equivalent(*local, env_path(L"LOCALAPPDATA")));
  EXPECT_EQ(folders.cache(), local);
}

TEST(WindowsMonitors, ListsThePrimaryMonitorAtTheOrigin) {
  const auto monitors = WindowsMonitors().connected();
  ASSERT_FALSE(monitors.empty());
  const PhysicalRect primary{0, 0, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                             static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))};
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), primary), monitors.end())
      << monitors.size() << " monitors, first " << monitors[0].width << "x" << monitors[0].height;
}

TEST(PreciseClock, ReadsTheSystemWallClockInMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = static_cast<long long>(precise_unix_millis_now());
  // Generous: the two clocks are read one after the other.
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(before), 1000.0);
}

TEST(Win32Window, Is460By194LogicalPixelsAtTheMonitorsDpi) {
  const struct {
    UINT dpi;
    LONG width, height;
  } cases[] = {
      {96, 460, 194}, {120, 575, 243}, {144, 690, 291}, {192, 920, 388}, {288, 1380, 582},
  };
  for (const auto& c : cases) {
    const SIZE size = scaled_size(config::main_window, c.dpi);
    EXPECT_EQ(size.cx, c.width) << c.dpi << " dpi";
    EXPECT_EQ(size.cy, c.height) << c.dpi << " dpi";
  }
}

TEST(RunningProgram, IsThisTestProgramsAbsolutePath) {
  const auto path = running_program_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "zentick_windows_tests.exe");
  EXPECT_TRUE(std::filesystem::exists(*path));
}

}  // namespace
}  // namespace zentick::platform::windows
