#include "platform/linux/monitor_watch.hpp"

#include <algorithm>
#include <utility>

namespace zentick::platform::linux_host {

MonitorWatch::MonitorWatch(GdkDisplay* display, std::function<void()> changed)
    : display_(GObjectPtr<GdkDisplay>::retain(display)), changed_(std::move(changed)) {
  if (!display) return;
  g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor_added), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor_removed), this);
  if (GdkScreen* screen = gdk_display_get_default_screen(display)) {
    screen_ = GObjectPtr<GdkScreen>::retain(screen);
    g_signal_connect_swapped(screen, "size-changed", G_CALLBACK(on_change), this);
    g_signal_connect_swapped(screen, "monitors-changed", G_CALLBACK(on_change), this);
  }
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) watch(gdk_display_get_monitor(display, i));
}

MonitorWatch::~MonitorWatch() {
  if (idle_) g_source_remove(idle_);
  if (display_) g_signal_handlers_disconnect_by_data(display_.get(), this);
  if (screen_) g_signal_handlers_disconnect_by_data(screen_.get(), this);
  for (const auto& monitor : monitors_) g_signal_handlers_disconnect_by_data(monitor.get(), this);
}

void MonitorWatch::watch(GdkMonitor* monitor) {
  if (!monitor) return;
  g_signal_connect_swapped(monitor, "notify::geometry", G_CALLBACK(on_change), this);
  g_signal_connect_swapped(monitor, "notify::scale-factor", G_CALLBACK(on_change), this);
  monitors_.push_back(GObjectPtr<GdkMonitor>::retain(monitor));
}

void MonitorWatch::on_monitor_added(GdkDisplay*, GdkMonitor* monitor, gpointer self) {
  auto& watch = *static_cast<MonitorWatch*>(self);
  watch.watch(monitor);
  watch.schedule();
}

void MonitorWatch::on_monitor_removed(GdkDisplay*, GdkMonitor* monitor, gpointer self) {
  auto& watch = *static_cast<MonitorWatch*>(self);
  const auto gone = std::find_if(watch.monitors_.begin(), watch.monitors_.end(),
                                 [&](const auto& kept) { return kept.get() == monitor; });
  if (gone != watch.monitors_.end()) {
    g_signal_handlers_disconnect_by_data(gone->get(), self);
    watch.monitors_.erase(gone);
  }
  watch.schedule();
}

void MonitorWatch::on_change(gpointer self) {
  static_cast<MonitorWatch*>(self)->schedule();
}

void MonitorWatch::schedule() {
  // Below the display's own event handling: the rest of the burst is in first.
  if (!idle_) idle_ = g_idle_add_full(G_PRIORITY_LOW, on_settled, this, nullptr);
}

gboolean MonitorWatch::on_settled(gpointer self) {
  auto& watch = *static_cast<MonitorWatch*>(self);
  watch.idle_ = 0;
  if (watch.changed_) watch.changed_();
  return G_SOURCE_REMOVE;
}

}  // namespace zentick::platform::linux_host
