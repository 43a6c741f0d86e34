#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "linux/gtk_scaled_fixture.hpp"
#include "platform/linux/gdk_monitors.hpp"
#include "platform/linux/gtk_tracked_window.hpp"
#include "plugins/window_state/state_file.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "support/temp_folder.hpp"

namespace zentick::platform::linux_host {
void PrintTo(const PhysicalPoint& p, std::ostream* out) {
  *out << "(" << p.x << ", " << p.y << ")";
}

namespace {

class RoamingFolder : public Folders {
 public:
  explicit RoamingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::filesystem::path> roaming_data() const override { return path_; }
  std::optional<std::filesystem::path> local_data() const override { return std::nullopt; }
  std::optional<std::filesystem::path> cache() const override { return std::nullopt; }

 private:
  std::filesystem::path path_;
};

TEST_F(GtkScaledFixture, MonitorsAndPositionsArePhysicalPixels) {
  EXPECT_EQ(GdkMonitors().connected(), (std::vector<PhysicalRect>{{0, 0, 1280, 1024, 2.0}}));

  GtkWindow* window = new_widget_window();
  std::vector<PhysicalPoint> moves;
  GtkTrackedWindow tracked(window, [&](PhysicalPoint p) { moves.push_back(p); });
  tracked.move_to({200, 100});  // before the first show, as the restore does
  gtk_widget_show_all(GTK_WIDGET(window));
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  settle();
  EXPECT_EQ(tracked.outer_position(), (PhysicalPoint{200, 100}));
  EXPECT_TRUE(moves.empty()) << "the restore's own move is not reported";
  EXPECT_EQ(tracked.is_minimized(), false);
  EXPECT_EQ(tracked.is_maximized(), false);

  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width * 2, 920) << "460 logical pixels are 920 physical at scale 2";

  gtk_window_move(window, 300, 150);  // what a drag does, in logical pixels
  ASSERT_TRUE(iterate_until([&] { return !moves.empty(); }));
  EXPECT_EQ(moves.back(), (PhysicalPoint{600, 300}));

  gtk_widget_destroy(GTK_WIDGET(window));
  EXPECT_EQ(tracked.outer_position(), (PhysicalPoint{600, 300})) << "the last position survives";
}

// The tracker's answers as the window contract gives them; the commands are not used here.
class TrackedOnly final : public Window {
 public:
  explicit TrackedOnly(GtkTrackedWindow& tracked) : tracked_(tracked) {}
  void show() override {}
  Status start_drag() override { return Status::failure("not here"); }
  Status set_always_on_top(bool) override { return Status::failure("not here"); }
  std::optional<PhysicalPoint> outer_position() const override { return tracked_.outer_position(); }
  void move_to(PhysicalPoint point) override { tracked_.move_to(point); }
  std::optional<bool> is_minimized() const override { return tracked_.is_minimized(); }
  std::optional<bool> is_maximized() const override { return tracked_.is_maximized(); }

 private:
  GtkTrackedWindow& tracked_;
};

TEST_F(GtkScaledFixture, FirstStartRecordsTheCentredPositionWithoutAMove) {
  const testing::TempFolder folder;
  RoamingFolder folders(folder.path());
  GdkMonitors monitors;
  plugins::WindowStatePlugin plugin(folders, monitors, {"com.zentick.desktop-clock"});
  plugin.setup();
  GtkWindow* window = new_widget_window();
  GtkTrackedWindow tracked(
      window, [&](PhysicalPoint p) { plugin.on_moved("main", p.x, p.y); },
      [&](PhysicalPoint p) { plugin.on_placed("main", p.x, p.y); });
  TrackedOnly as_window(tracked);
  plugin.window_ready("main", as_window);
  gtk_widget_show_all(GTK_WIDGET(window));
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  settle();
  // Centred on 1280x1024 physical: (1280 - 920) / 2, (1024 - 388) / 2.
  const auto record = plugin.records().at("main");
  EXPECT_EQ((PhysicalPoint{record.x, record.y}), (PhysicalPoint{180, 318}));
  EXPECT_EQ((PhysicalPoint{record.prev_x, record.prev_y}), (PhysicalPoint{0, 0}));
  gtk_widget_destroy(GTK_WIDGET(window));
  const plugins::WindowStatePlugin::OpenWindow open[] = {{"main", as_window}};
  plugin.on_exit(open);
  const auto saved = plugins::load_state_file(*plugin.state_file());
  EXPECT_EQ(saved.at("main").x, 180);
}

}  // namespace
}  // namespace zentick::platform::linux_host
