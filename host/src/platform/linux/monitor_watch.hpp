#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <vector>

#include "platform/linux/gobject_ptr.hpp"

namespace zentick::platform::linux_host {

// Tells when the display's monitors changed: one added or removed (a monitor switched off or
// unplugged), the screen's size changed (RandR), or a monitor's geometry or scale changed (a
// Wayland output set to scale 2). A burst of GDK's signals for one change is told once, from the
// main loop after GDK has settled its monitor list. Main thread only; nothing is told after the
// watch is gone.
class MonitorWatch {
 public:
  MonitorWatch(GdkDisplay* display, std::function<void()> changed);
  ~MonitorWatch();
  MonitorWatch(const MonitorWatch&) = delete;
  MonitorWatch& operator=(const MonitorWatch&) = delete;

 private:
  static void on_monitor_added(GdkDisplay* display, GdkMonitor* monitor, gpointer self);
  static void on_monitor_removed(GdkDisplay* display, GdkMonitor* monitor, gpointer self);
  static void on_change(gpointer self);
  static gboolean on_settled(gpointer self);
  void watch(GdkMonitor* monitor);
  void schedule();

  GObjectPtr<GdkDisplay> display_;
  GObjectPtr<GdkScreen> screen_;
  std::vector<GObjectPtr<GdkMonitor>> monitors_;
  std::function<void()> changed_;
  guint idle_ = 0;
};

}  // namespace zentick::platform::linux_host
