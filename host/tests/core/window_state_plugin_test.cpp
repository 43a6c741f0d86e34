#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "config/window_settings.hpp"
#include "plugins/window_state/card_on_screen.hpp"
#include "plugins/window_state/restore_rule.hpp"
#include "plugins/window_state/state_file.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "support/fake_window.hpp"
#include "support/temp_folder.hpp"

namespace zentick::platform {
void PrintTo(const PhysicalPoint& p, std::ostream* out) {
  *out << "(" << p.x << ", " << p.y << ")";
}
}  // namespace zentick::platform

namespace zentick::plugins {
void PrintTo(const WindowState& s, std::ostream* out) {
  *out << "{x " << s.x << ", y " << s.y << ", prev " << s.prev_x << ", " << s.prev_y << ", size "
       << s.width << "x" << s.height << (s.maximized ? ", maximized" : "") << "}";
}

namespace {

using platform::PhysicalPoint;
using platform::PhysicalRect;

class FakeFolders : public platform::Folders {
 public:
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> roaming_data() const override { return roaming; }
  std::optional<std::filesystem::path> local_data() const override { return std::nullopt; }
  std::optional<std::filesystem::path> cache() const override { return std::nullopt; }
};

class FakeMonitors : public platform::Monitors {
 public:
  std::vector<PhysicalRect> rects{{0, 0, 1920, 1080}};
  std::vector<PhysicalRect> connected() const override { return rects; }
};

using testing::FakeWindow;

WindowState at(std::int32_t x, std::int32_t y, std::int32_t prev_x = 0, std::int32_t prev_y = 0) {
  WindowState state;
  state.x = x;
  state.y = y;
  state.prev_x = prev_x;
  state.prev_y = prev_y;
  return state;
}

// One plug-in over a temporary roaming folder.
class WindowStateFixture : public ::testing::Test {
 protected:
  WindowStateFixture() { folders.roaming = folder.path(); }

  std::filesystem::path state_path() const {
    return folder.path() / "com.zentick.desktop-clock" / ".window-state.json";
  }
  void save_file(const StateCache& cache) {
    testing::write_file(state_path(), write_state_file(cache));
  }
  WindowStatePlugin& start(StateFlags flags = StateFlags::position) {
    plugin.emplace(folders, monitors,
                   WindowStateSettings{"com.zentick.desktop-clock", ".window-state.json", flags},
                   file_ops);
    plugin->setup();
    plugin->window_ready("main", window);
    return *plugin;
  }
  WindowState main_record() const { return plugin->records().at("main"); }

  testing::TempFolder folder;
  FakeFolders folders;
  FakeMonitors monitors;
  FakeWindow window;
  FileOps file_ops = system_file_ops();
  std::optional<WindowStatePlugin> plugin;
};

// The widget's window: 460 x 194 with the card 10 px inside it on every side.
constexpr CardBox card = card_box(config::main_window);

TEST(RestoreRule, RestoresWhenTheCardHasACornerOnAConnectedMonitor) {
  // 1920 x 1080, and 1280 x 1024 to its left, 100 px lower; then the same pair at scale 2.
  const std::vector<PhysicalRect> two{{0, 0, 1920, 1080}, {-1280, 100, 1280, 1024}};
  const std::vector<PhysicalRect> one{{0, 0, 1280, 800}};
  const std::vector<PhysicalRect> scaled{{0, 0, 2560, 1600, 2.0}};
  WindowState maximized = at(0, 0, 300, 200);
  maximized.maximized = true;
  WindowState sized = at(-50, -50);
  sized.width = 100;
  sized.height = 100;
  const struct {
    const char* why;
    WindowState saved;
    std::vector<PhysicalRect> monitors;
    std::optional<PhysicalPoint> expected;
  } cases[] = {
      {"inside the primary", at(100, 200), two, PhysicalPoint{100, 200}},
      {"on a monitor left of the primary", at(-1280, 900), two, PhysicalPoint{-1280, 900}},
      // A card flush against each edge and corner of one monitor: the window's corner is off it
      // at the top and left, on it at the bottom and right.
      {"flush against the top-left corner", at(-10, -10), one, PhysicalPoint{-10, -10}},
      {"flush against the top edge", at(400, -10), one, PhysicalPoint{400, -10}},
      {"flush against the left edge", at(-10, 300), one, PhysicalPoint{-10, 300}},
      {"flush against the top-right corner", at(830, -10), one, PhysicalPoint{830, -10}},
      {"flush against the bottom-left corner", at(-10, 616), one, PhysicalPoint{-10, 616}},
      {"flush against the bottom-right corner", at(830, 616), one, PhysicalPoint{830, 616}},
      // As far off as a drag reaches: one corner of the card still shows.
      {"dragged past the top-left corner", at(-97, -90), one, PhysicalPoint{-97, -90}},
      {"the card's last pixel column shows at the left", at(-449, 300), one,
       PhysicalPoint{-449, 300}},
      {"the card's last pixel row shows at the top", at(400, -183), one, PhysicalPoint{400, -183}},
      {"the card's first pixel column shows at the right", at(1269, 300), one,
       PhysicalPoint{1269, 300}},
      {"the card's first pixel row shows at the bottom", at(400, 789), one,
       PhysicalPoint{400, 789}},
      {"just past the left edge", at(-450, 300), one, std::nullopt},
      {"just past the top edge", at(400, -184), one, std::nullopt},
      {"just past the right edge", at(1270, 300), one, std::nullopt},
      {"just past the bottom edge", at(400, 790), one, std::nullopt},
      {"just past the top-left corner", at(-450, -184), one, std::nullopt},
      // Two monitors: the card flush against the primary's top-left corner is left of the
      // second's top edge; flush against the second's corners.
      {"flush against the primary's top-left, beside the second", at(-10, -10), two,
       PhysicalPoint{-10, -10}},
      {"flush against the second's top-left corner", at(-1290, 90), two, PhysicalPoint{-1290, 90}},
      {"flush against the second's bottom-left corner", at(-1290, 940), two,
       PhysicalPoint{-1290, 940}},
      {"in the gap above the second monitor", at(-460, -110), two, std::nullopt},
      {"across both, a corner on each", at(-230, 500), two, PhysicalPoint{-230, 500}},
      {"below the primary, right of the second's bottom", at(300, 1080), two, std::nullopt},
      // At scale 2 the margin and the card are twice as large.
      {"scale 2: flush against the top-left corner", at(-20, -20), scaled, PhysicalPoint{-20, -20}},
      {"scale 2: the card's last column shows", at(-899, 0), scaled, PhysicalPoint{-899, 0}},
      {"scale 2: past the left edge", at(-900, 0), scaled, std::nullopt},
      {"scale 2: the card's first column shows at the right", at(2539, 0), scaled,
       PhysicalPoint{2539, 0}},
      {"scale 2: past the right edge", at(2540, 0), scaled, std::nullopt},
      {"beyond every monitor", at(5000, 5000), two, std::nullopt},
      {"far end of the range", at(2147483647, -2147483648), two, std::nullopt},
      {"far end of the range, other way", at(-2147483648, 2147483647), two, std::nullopt},
      {"no monitor at all", at(100, 200), {}, std::nullopt},
      {"the default record is no state", WindowState{}, two, std::nullopt},
      {"maximized goes to the point before maximizing", maximized, two, PhysicalPoint{300, 200}},
      {"a sized record counts by its card too", sized, two, PhysicalPoint{-50, -50}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restore_point(c.saved, StateFlags::position, c.monitors, card), c.expected) << c.why;
  }
  EXPECT_EQ(restore_point(at(100, 200), StateFlags::size, two, card), std::nullopt)
      << "without POSITION nothing is applied";
}

TEST_F(WindowStateFixture, RestoresACardFlushAgainstAnyEdgeOfAnyMonitor) {
  // The primary 1920 x 1080, a second 1280 x 1024 to its right.
  monitors.rects = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const PhysicalPoint flush[] = {
      {-10, -10},  {730, -10},  {-10, 443},  {1470, -10}, {-10, 896},        {1470, 896},
      {1910, -10}, {2750, -10}, {1910, 840}, {2750, 840}, {3200 - 450, 500},
  };
  for (const PhysicalPoint& point : flush) {
    save_file({{"main", at(point.x, point.y, 5, 6)}});
    window = FakeWindow{};
    start();
    EXPECT_EQ(window.moves, (std::vector<PhysicalPoint>{point})) << point.x << "," << point.y;
    plugin->on_exit({});
  }
}

TEST_F(WindowStateFixture, FirstStartRecordsTheCentredPosition) {
  start();
  EXPECT_TRUE(window.moves.empty());
  EXPECT_EQ(main_record(), at(730, 443));
}

TEST_F(WindowStateFixture, RestoresASavedPointOnAMonitor) {
  save_file({{"main", at(100, 200, 5, 6)}});
  start();
  EXPECT_EQ(window.moves, (std::vector<PhysicalPoint>{{100, 200}}));
  EXPECT_EQ(main_record(), at(100, 200, 5, 6));
}

TEST_F(WindowStateFixture, KeepsTheOldRecordWhenTheSavedPointIsOnNoMonitor) {
  save_file({{"main", at(5000, 5000, 1, 2)}, {"gone", at(7, 8)}});
  start();
  EXPECT_TRUE(window.moves.empty());
  EXPECT_EQ(main_record(), at(5000, 5000, 1, 2));
  plugin->on_exit({});
  EXPECT_EQ(load_state_file(state_path()),
            (StateCache{{"main", at(5000, 5000, 1, 2)}, {"gone", at(7, 8)}}));
}

TEST_F(WindowStateFixture, ARecordOnNoMonitorIsNotSavedOverByThePlaceGivenInsteadUntilAMove) {
  save_file({{"main", at(5000, 5000, 1, 2)}});
  start();
  EXPECT_TRUE(window.moves.empty());
  const WindowStatePlugin::OpenWindow open[] = {{"main", window}};
  plugin->on_exit(open);  // the window stands centred, where it was put instead
  EXPECT_EQ(load_state_file(state_path()), (StateCache{{"main", at(5000, 5000, 1, 2)}}));
  plugin->save();  // a save at a drag's end or the session's end keeps it as well
  EXPECT_EQ(load_state_file(state_path()), (StateCache{{"main", at(5000, 5000, 1, 2)}}));

  plugin->on_moved("main", 300, 400);  // the user placed it: from now on its place counts
  window.position = PhysicalPoint{320, 410};
  plugin->on_exit(open);
  EXPECT_EQ(load_state_file(state_path()), (StateCache{{"main", at(320, 410, 5000, 5000)}}));
}

TEST_F(WindowStateFixture, AMonitorChangeThatHidPartOfTheCardMovesTheWindowAndRecordsIt) {
  const std::vector<PhysicalRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const struct {
    const char* why;
    PhysicalPoint at;
    std::vector<PhysicalRect> now;
    std::vector<PhysicalPoint> moves;
    WindowState expected;
  } cases[] = {
      {"the second monitor switched off under most of the card",
       {1874, 300},
       {{0, 0, 1920, 1080}},
       {{1470, 300}},
       at(1470, 300, 1874, 300)},
      {"the card still shows whole", {100, 100}, {{0, 0, 1920, 1080}}, {}, at(100, 100, 730, 443)},
      {"a monitor added",
       {1874, 300},
       {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {0, 1080, 800, 600}},
       {},
       at(1874, 300, 730, 443)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(state_path());
    monitors.rects = two;
    window = FakeWindow{};
    start();
    plugin->on_moved("main", c.at.x, c.at.y);
    window.position = c.at;
    // Win32 reports the move synchronously: the rescue's own move is recorded once.
    window.while_moving = [&] { plugin->on_moved("main", window.position->x, window.position->y); };
    monitors.rects = c.now;
    plugin->on_monitors_changed("main");
    EXPECT_EQ(window.moves, c.moves) << c.why;
    EXPECT_EQ(main_record(), c.expected) << c.why;
  }
}

TEST_F(WindowStateFixture, AWindowPutOnScreenAfterAMonitorChangeSavesItsNewPlace) {
  monitors.rects = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  save_file({{"main", at(2400, 300, 1, 2)}});
  start();
  EXPECT_EQ(window.moves, (std::vector<PhysicalPoint>{{2400, 300}}));
  monitors.rects = {{0, 0, 1920, 1080}};
  plugin->on_monitors_changed("main");
  const WindowStatePlugin::OpenWindow open[] = {{"main", window}};
  plugin->on_exit(open);
  EXPECT_EQ(load_state_file(state_path()), (StateCache{{"main", at(1470, 300, 2400, 300)}}));
}

TEST_F(WindowStateFixture, TreatsASavedDefaultRecordAsNoState) {
  save_file({{"main", WindowState{}}});
  start();
  EXPECT_TRUE(window.moves.empty());
  EXPECT_EQ(main_record(), at(730, 443));
}

TEST_F(WindowStateFixture, StartsEmptyFromAMalformedFile) {
  testing::write_file(state_path(), "{\"main\": {\"x\": 100, \"y\": \"200\"}}");
  start();
  EXPECT_TRUE(window.moves.empty());
  EXPECT_EQ(plugin->records(), (StateCache{{"main", at(730, 443)}}));
}

TEST_F(WindowStateFixture, InsertsTheDefaultRecordWhenThePositionCannotBeRead) {
  window.position.reset();
  start();
  EXPECT_EQ(main_record(), WindowState{});
}

TEST_F(WindowStateFixture, FillsAFreshRecordOnceTheWindowIsPlaced) {
  window.position.reset();  // not placed yet
  start();
  plugin->on_placed("main", 410, 303);
  EXPECT_EQ(main_record(), at(410, 303));
  plugin->on_placed("main", 1, 1);  // only the first placement fills the record
  plugin->on_moved("main", 20, 30);
  EXPECT_EQ(main_record(), at(20, 30, 410, 303));
}

TEST_F(WindowStateFixture, APlacementLeavesRestoredKeptAndKnownRecordsAlone) {
  const struct {
    const char* why;
    StateCache saved;
    std::optional<PhysicalPoint> position;
    WindowState expected;
  } cases[] = {
      {"restored", {{"main", at(100, 200, 5, 6)}}, std::nullopt, at(100, 200, 5, 6)},
      {"kept off-screen", {{"main", at(5000, 5000, 5, 6)}}, std::nullopt, at(5000, 5000, 5, 6)},
      {"position known at creation", {}, PhysicalPoint{730, 443}, at(730, 443)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(state_path());
    if (!c.saved.empty()) save_file(c.saved);
    window = FakeWindow{};
    window.position = c.position;
    start();
    plugin->on_placed("main", 410, 303);
    EXPECT_EQ(main_record(), c.expected) << c.why;
  }
}

TEST_F(WindowStateFixture, RecordsMovesUnlessMinimized) {
  const struct {
    const char* why;
    std::optional<bool> minimized;
    StateFlags flags;
    WindowState expected;
  } cases[] = {
      {"a normal move", false, StateFlags::position, at(10, 20, 730, 443)},
      {"while minimized", true, StateFlags::position, at(730, 443)},
      {"minimized query failed", std::nullopt, StateFlags::position, at(10, 20, 730, 443)},
      {"POSITION not tracked", false, StateFlags::size, WindowState{}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(state_path());
    window = FakeWindow{};
    start(c.flags);
    window.minimized = c.minimized;
    plugin->on_moved("main", 10, 20);
    EXPECT_EQ(main_record(), c.expected) << c.why;
  }
}

TEST_F(WindowStateFixture, KeepsThePositionBeforeTheLastMove) {
  start();
  plugin->on_moved("main", 10, 20);
  plugin->on_moved("main", -30, 40);
  EXPECT_EQ(main_record(), at(-30, 40, 10, 20));
  plugin->on_moved("other", 1, 2);  // no such window: nothing to record
  EXPECT_FALSE(plugin->records().contains("other"));
}

TEST_F(WindowStateFixture, DropsAMoveReportedFromInsideTheRestore) {
  save_file({{"main", at(100, 200, 5, 6)}});
  window.while_moving = [&] { plugin->on_moved("main", 100, 200); };  // Win32 reports synchronously
  start();
  EXPECT_EQ(main_record(), at(100, 200, 5, 6));
}

TEST_F(WindowStateFixture, DropsAMoveFromAnotherThreadDuringTheRestoreWithoutWaiting) {
  save_file({{"main", at(100, 200, 5, 6)}});
  std::promise<void> inside;
  std::promise<void> release;
  auto released = release.get_future().share();
  window.while_moving = [&] {
    inside.set_value();
    released.wait();
  };
  auto restoring = std::async(std::launch::async, [&] { start(); });
  inside.get_future().wait();
  auto moving = std::async(std::launch::async, [&] { plugin->on_moved("main", 1, 2); });
  const bool returned = moving.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  restoring.get();
  EXPECT_TRUE(returned) << "the move handler waited for the restore";
  EXPECT_EQ(main_record(), at(100, 200, 5, 6));
  plugin->on_moved("main", 1, 2);  // after the restore, moves count again
  EXPECT_EQ(main_record(), at(1, 2, 100, 200));
}

TEST_F(WindowStateFixture, RefreshesFromTheLiveWindowUnlessMaximizedOrMinimized) {
  const struct {
    const char* why;
    std::optional<bool> minimized;
    std::optional<bool> maximized;
    std::optional<PhysicalPoint> position;
    WindowState expected;
  } cases[] = {
      {"normal", false, false, PhysicalPoint{50, 60}, at(50, 60, 730, 443)},
      {"minimized", true, false, PhysicalPoint{-32000, -32000}, at(10, 20, 730, 443)},
      {"maximized", false, true, PhysicalPoint{0, 0}, at(10, 20, 730, 443)},
      {"queries failed", std::nullopt, std::nullopt, PhysicalPoint{50, 60}, at(50, 60, 730, 443)},
      {"position unreadable", false, false, std::nullopt, at(10, 20, 730, 443)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(state_path());
    window = FakeWindow{};
    start();
    plugin->on_moved("main", 10, 20);
    window.minimized = c.minimized;
    window.maximized = c.maximized;
    window.position = c.position;
    plugin->on_close_requested("main");
    EXPECT_EQ(main_record(), c.expected) << c.why << " (close request)";
    plugin->on_exit({{{"main", window}}});
    EXPECT_EQ(load_state_file(state_path()), (StateCache{{"main", c.expected}}))
        << c.why << " (exit)";
  }
}

TEST_F(WindowStateFixture, WritesTheExactFileAtExitCreatingTheFolder) {
  start();
  plugin->on_moved("main", 1280, 0);
  window.position = PhysicalPoint{1300, 10};
  plugin->on_exit({{{"main", window}}});
  EXPECT_EQ(testing::read_file(state_path()),
            "{\n  \"main\": {\n    \"width\": 0,\n    \"height\": 0,\n    \"x\": 1300,\n"
            "    \"y\": 10,\n    \"prev_x\": 730,\n    \"prev_y\": 443,\n"
            "    \"maximized\": false,\n    \"visible\": true,\n    \"decorated\": true,\n"
            "    \"fullscreen\": false\n  }\n}");

  FakeWindow next_window;  // the next run opens where this one ended
  WindowStatePlugin next(folders, monitors, {"com.zentick.desktop-clock"});
  next.setup();
  next.window_ready("main", next_window);
  EXPECT_EQ(next_window.moves, (std::vector<PhysicalPoint>{{1300, 10}}));
}

TEST_F(WindowStateFixture, ReplacesAMalformedFileAtExit) {
  testing::write_file(state_path(), "not json at all, and longer than the record that replaces it");
  start();
  plugin->on_exit({{{"main", window}}});
  EXPECT_EQ(load_state_file(state_path()), (StateCache{{"main", at(730, 443)}}));
}

TEST_F(WindowStateFixture, SetupRemovesStaleTemporariesOfItsOwnNameOnly) {
  namespace fs = std::filesystem;
  const fs::path dir = state_path().parent_path();
  const fs::path outside = folder.path() / "elsewhere";
  fs::create_directories(dir / "sub");
  fs::create_directories(outside);
  testing::write_file(outside / "kept", "a file a link points at");
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto in_an_hour = fs::file_time_type::clock::now() + std::chrono::hours(1);

  enum class Kind { file, fresh_file, future_file, directory, link };
  struct Case {
    fs::path path;
    Kind kind;
    bool removed;
  };
  const Case cases[] = {
      {dir / ".window-state.json.tmp-0123456789abcdef", Kind::file, true},
      {dir / ".window-state.json.tmp-fedcba9876543210", Kind::future_file, true},
      // Written a moment ago: another instance may be saving right now.
      {dir / ".window-state.json.tmp-00000000000000aa", Kind::fresh_file, false},
      {dir / ".window-state.json.tmp-00000000000000AB", Kind::file, false},
      {dir / ".window-state.json.tmp-0123456789abcde", Kind::file, false},
      {dir / ".window-state.json.tmp-0123456789abcdef0", Kind::file, false},
      {dir / ".window-state.json.tmp-0123456789abcdeg", Kind::file, false},
      {dir / ".window-state.json.tmp-", Kind::file, false},
      {dir / ".window-state.jsontmp-0123456789abcdef", Kind::file, false},
      {dir / "notes.txt.tmp-0123456789abcdef", Kind::file, false},
      {dir / "sub" / ".window-state.json.tmp-0123456789abcdef", Kind::file, false},
      {dir / ".window-state.json.tmp-1111111111111111", Kind::directory, false},
      {dir / ".window-state.json.tmp-2222222222222222", Kind::link, false},
  };
  for (const auto& c : cases) {
    switch (c.kind) {
      case Kind::file:
      case Kind::fresh_file:
      case Kind::future_file:
        testing::write_file(c.path, "{\"main\": {");
        if (c.kind == Kind::file) fs::last_write_time(c.path, an_hour_ago);
        if (c.kind == Kind::future_file) fs::last_write_time(c.path, in_an_hour);
        break;
      case Kind::directory: {
        fs::create_directory(c.path);
        testing::write_file(c.path / "inside", "kept");
        std::error_code cannot;  // a folder's time cannot be set everywhere (Wine)
        fs::last_write_time(c.path, an_hour_ago, cannot);
        break;
      }
      case Kind::link:
        fs::last_write_time(outside / "kept", an_hour_ago);
        // Links need a privilege on Windows: without one, the case is left out.
        if (std::error_code cannot; fs::create_symlink(outside / "kept", c.path, cannot), cannot) {
          continue;
        }
        break;
    }
  }
  save_file({{"main", at(100, 200)}});

  start();
  for (const auto& c : cases) {
    if (c.kind == Kind::link && !fs::is_symlink(fs::symlink_status(c.path))) continue;
    EXPECT_EQ(!fs::exists(fs::symlink_status(c.path)), c.removed) << c.path.filename();
  }
  EXPECT_TRUE(fs::exists(outside / "kept"));
  EXPECT_TRUE(fs::exists(dir / ".window-state.json.tmp-1111111111111111" / "inside"));
  EXPECT_EQ(main_record(), at(100, 200));
}

TEST_F(WindowStateFixture, IgnoresSaveFailures) {
  testing::write_file(folder.path() / "com.zentick.desktop-clock", "a file where the folder goes");
  start();
  plugin->on_exit({{{"main", window}}});  // nothing to assert but that it returns
  EXPECT_FALSE(plugin->save());

  folders.roaming.reset();  // no roaming folder at all
  start();
  EXPECT_FALSE(plugin->save());
}

TEST_F(WindowStateFixture, AnUnreadableFileOrAFolderThatCannotBeMadeCostsOnlyThisRun) {
  save_file({{"main", at(100, 200)}});
  const std::string before = testing::read_file(state_path());
  std::vector<std::size_t> asked;
  file_ops.read_start = [&](const std::filesystem::path&, std::size_t max_bytes) {
    asked.push_back(max_bytes);
    return std::optional<std::string>();  // an I/O error
  };
  start();
  EXPECT_EQ(asked, std::vector<std::size_t>{max_state_file_bytes + 1}) << "read through the seam";
  EXPECT_TRUE(window.moves.empty()) << "nothing read, nothing restored";
  EXPECT_EQ(main_record(), at(730, 443));

  std::vector<std::filesystem::path> folders_made;
  file_ops.read_start = system_file_ops().read_start;
  file_ops.create_folders = [&](const std::filesystem::path& path) {
    folders_made.push_back(path);
    return false;
  };
  start();
  EXPECT_EQ(window.moves.back(), (PhysicalPoint{100, 200}));
  plugin->on_moved("main", 1, 2);
  EXPECT_FALSE(plugin->save());
  EXPECT_EQ(folders_made, std::vector<std::filesystem::path>{state_path().parent_path()});
  EXPECT_EQ(testing::read_file(state_path()), before) << "no write without the folder";
}

TEST_F(WindowStateFixture, AFailedWriteLeavesTheOldFileIntact) {
  save_file({{"main", at(100, 200)}});
  const std::string before = testing::read_file(state_path());
  std::vector<std::filesystem::path> temporaries;
  const FileOps real = system_file_ops();
  file_ops.write_new = [&](const std::filesystem::path& path, std::string_view bytes) {
    temporaries.push_back(path);
    real.write_new(path, bytes.substr(0, bytes.size() / 2));  // the disk fills up half way
    return false;
  };
  start();
  plugin->on_moved("main", 1, 2);
  plugin->on_exit({{{"main", window}}});
  EXPECT_EQ(testing::read_file(state_path()), before);
  ASSERT_EQ(temporaries.size(), 1u);
  EXPECT_EQ(temporaries[0].parent_path(), state_path().parent_path())
      << "same folder, so the rename is atomic";
  EXPECT_FALSE(std::filesystem::exists(temporaries[0])) << "the torn temporary file is removed";

  file_ops.write_new = real.write_new;
  file_ops.replace = [](const std::filesystem::path&, const std::filesystem::path&) {
    return false;
  };
  start();
  EXPECT_FALSE(plugin->save());
  EXPECT_EQ(testing::read_file(state_path()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state_path().parent_path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left behind";
}

TEST_F(WindowStateFixture, ExposesItsCommandsUnderThePluginName) {
  start();
  bridge::Router commands;
  plugin->register_commands(commands);
  std::optional<bridge::Answer> answer;
  const auto* filename = commands.find("plugin:window-state|filename");
  ASSERT_NE(filename, nullptr);
  (*filename)(bridge::Json::object(), [&](bridge::Answer a) { answer = std::move(a); });
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value(), ".window-state.json");
  EXPECT_NE(commands.find("plugin:window-state|save_window_state"), nullptr);
  EXPECT_NE(commands.find("plugin:window-state|restore_state"), nullptr);

  // The page cannot reach them: the capability grants none.
  for (const char* name : {"plugin:window-state|save_window_state",
                           "plugin:window-state|restore_state", "plugin:window-state|filename"}) {
    answer.reset();
    commands.dispatch(config::main_capability(), "main", name, bridge::Json::object(),
                      [&](bridge::Answer a) { answer = std::move(a); });
    ASSERT_TRUE(answer && !answer->ok()) << name;
    EXPECT_EQ(answer->error(), std::string("Command ") + name + " not allowed by ACL");
  }
  EXPECT_FALSE(std::filesystem::exists(state_path())) << "the refused save did not run";
}

}  // namespace
}  // namespace zentick::plugins
