#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/window_settings.hpp"
#include "platform/windows/win32_window.hpp"
#include "platform/windows/windows_monitors.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "support/temp_folder.hpp"

namespace zentick::platform::windows {
namespace {

// The machine's monitors, or the ones a test says are left after a change.
class ChangingMonitors : public Monitors {
 public:
  std::optional<std::vector<PhysicalRect>> now;
  std::vector<PhysicalRect> connected() const override {
    return now ? *now : WindowsMonitors().connected();
  }
};

class TempRoaming : public Folders {
 public:
  explicit TempRoaming(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::filesystem::path> roaming_data() const override { return path_; }
  std::optional<std::filesystem::path> local_data() const override { return path_; }
  std::optional<std::filesystem::path> cache() const override { return path_; }

 private:
  std::filesystem::path path_;
};

// The window-state plug-in wired to the real widget window as the program wires it: Win32 reports
// a move synchronously from SetWindowPos, so the restore's own move must not count as a move.
class Win32WindowStateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display for Wine";
    state_dir_ = temp_.path() / "com.zentick.desktop-clock";
    std::filesystem::create_directories(state_dir_);
  }

  void open_window() {
    plugin_.setup();
    auto created = Win32Window::create(
        config::main_window,
        {.moved = [this](std::int32_t x, std::int32_t y) { plugin_.on_moved("main", x, y); },
         .close_requested = [this] { plugin_.on_close_requested("main"); },
         .exit =
             [this] {
               const plugins::WindowStatePlugin::OpenWindow open[] = {{"main", *window_}};
               plugin_.on_exit(open);
             },
         .monitors_changed = [this] { plugin_.on_monitors_changed("main"); }});
    ASSERT_TRUE(created.ok()) << created.error();
    window_ = std::move(created).value();
    plugin_.window_ready("main", *window_);
  }

  std::string state_file() const { return testing::read_file(state_dir_ / ".window-state.json"); }

  testing::TempFolder temp_;
  std::filesystem::path state_dir_;
  TempRoaming folders_{temp_.path()};
  ChangingMonitors monitors_;
  plugins::WindowStatePlugin plugin_{
      folders_, monitors_, {.folder_name = "com.zentick.desktop-clock"}};
  std::unique_ptr<Win32Window> window_;
};

TEST_F(Win32WindowStateFixture, RestoresTheSavedPointRecordsUserMovesAndSavesOnExit) {
  testing::write_file(state_dir_ / ".window-state.json",
                      R"({"main":{"width":0,"height":0,"x":100,"y":80,"prev_x":0,"prev_y":0,)"
                      R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false}})");
  open_window();
  ASSERT_EQ(window_->outer_position(), (PhysicalPoint{100, 80}));
  // The restore's move left the record as it was.
  EXPECT_EQ(plugin_.records().at("main").prev_x, 0);

  // A move the user makes: WM_MOVE reaches the plug-in.
  SetWindowPos(window_->handle(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const auto moved = plugin_.records().at("main");
  EXPECT_EQ((PhysicalPoint{moved.x, moved.y}), (PhysicalPoint{300, 200}));
  EXPECT_EQ((PhysicalPoint{moved.prev_x, moved.prev_y}), (PhysicalPoint{100, 80}));

  window_->exit(0);
  EXPECT_EQ(
      state_file(),
      "{\n  \"main\": {\n    \"width\": 0,\n    \"height\": 0,\n    \"x\": 300,\n"
      "    \"y\": 200,\n    \"prev_x\": 100,\n    \"prev_y\": 80,\n    \"maximized\": false,\n"
      "    \"visible\": true,\n    \"decorated\": true,\n    \"fullscreen\": false\n  }\n}");
  // After the window is gone the last position still answers.
  EXPECT_EQ(window_->outer_position(), (PhysicalPoint{300, 200}));
}

TEST_F(Win32WindowStateFixture, APointOnNoMonitorLeavesTheWindowCentred) {
  testing::write_file(state_dir_ / ".window-state.json",
                      R"({"main":{"width":0,"height":0,"x":-40000,"y":-40000,"prev_x":0,)"
                      R"("prev_y":0,"maximized":false,"visible":true,"decorated":true,)"
                      R"("fullscreen":false}})");
  open_window();
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(window_->outer_position(), (PhysicalPoint{(cx - 460) / 2, (cy - 194) / 2}));
}

TEST_F(Win32WindowStateFixture, ADisplayChangeThatHidPartOfTheCardMovesItIntoViewAndRecordsIt) {
  open_window();
  SetWindowPos(window_->handle(), nullptr, 900, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_EQ(window_->outer_position(), (PhysicalPoint{900, 500}));
  // The display is now 1024 x 768: the card (910..1350, 510..684) shows in part.
  monitors_.now = std::vector<PhysicalRect>{{0, 0, 1024, 768}};
  SendMessageW(window_->handle(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  EXPECT_EQ(window_->outer_position(), (PhysicalPoint{574, 500}));
  const auto record = plugin_.records().at("main");
  EXPECT_EQ((PhysicalPoint{record.x, record.y}), (PhysicalPoint{574, 500}));
  EXPECT_EQ((PhysicalPoint{record.prev_x, record.prev_y}), (PhysicalPoint{900, 500}))
      << "the move the plug-in made is recorded once, not again from WM_MOVE";
}

}  // namespace
}  // namespace zentick::platform::windows
