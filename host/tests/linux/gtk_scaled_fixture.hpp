#pragma once

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "linux/xvfb_display.hpp"

namespace zentick::platform::linux_host {

// Runs the main loop until `done` holds or the time is up.
inline bool iterate_until(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

// Lets the events that follow a map arrive, so a spurious move would be seen.
inline void settle() {
  iterate_until([] { return false; }, std::chrono::milliseconds(500));
}

// One GTK process on its own X server at scale 2 (GTK reads GDK_SCALE once, at start).
class GtkScaledFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new testing::XvfbDisplay("1280x1024x24");
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("GDK_SCALE", "2", 1);
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  GtkWindow* new_widget_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* child = gtk_drawing_area_new();
    gtk_widget_set_size_request(child, 460, 194);
    gtk_container_add(GTK_CONTAINER(window), child);
    return GTK_WINDOW(window);
  }

  static inline testing::XvfbDisplay* display_ = nullptr;
};

}  // namespace zentick::platform::linux_host
