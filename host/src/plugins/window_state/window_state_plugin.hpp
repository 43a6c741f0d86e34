#pragma once

// The window-state plug-in: remembers where each window stood and puts it back at the next start.
//
// Wiring in a host (all calls on the UI thread, in this order):
//   1. setup()                        once, before any window is created; loads the state file.
//   2. window_ready(label, window)    after the window is created, before it is shown: a move
//                                     before the first show is what restores the position. The
//                                     Window must stay alive until on_exit (or until
//                                     forget_window(label)).
//   3. on_moved(label, x, y)          on every change of the outer position, in physical pixels
//                                     (GTK: from configure-event, gtk_window_get_position times
//                                     the scale factor; GtkTrackedWindow does this and reports
//                                     only real changes).
//      on_placed(label, x, y)         once, when a window that could not tell its position at
//                                     window_ready learns it (GTK knows where a centred window
//                                     lands only once it is mapped); fills the record made then.
//      on_close_requested(label)      when the system asks to close the window (GTK:
//                                     delete-event), before the exit path runs.
//      on_monitors_changed(label)     when a monitor came or went or changed its size or scale
//                                     (GDK: monitor-added, monitor-removed, the screen's
//                                     size-changed; Win32: WM_DISPLAYCHANGE).
//   4. on_exit(open windows)          once, on the exit path every way out of the program takes
//                                     (GTK: GApplication "shutdown"). By then the native window
//                                     may be gone, so the Window must answer from the last
//                                     position it saw; GtkTrackedWindow does.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.hpp"
#include "config/window_settings.hpp"
#include "platform/folders.hpp"
#include "platform/monitors.hpp"
#include "platform/window.hpp"
#include "plugins/window_state/atomic_file.hpp"
#include "plugins/window_state/card_on_screen.hpp"
#include "plugins/window_state/restore_lock.hpp"
#include "plugins/window_state/window_state.hpp"

namespace zentick::plugins {

struct WindowStateSettings {
  std::string folder_name;  // the application identifier: a sub-folder of the roaming folder
  std::string file_name = state_file_name;
  StateFlags flags = StateFlags::position;       // only the POSITION rules are acted upon
  CardBox card = card_box(config::main_window);  // what must show of a window on a monitor
};

class WindowStatePlugin {
 public:
  struct OpenWindow {
    std::string_view label;
    platform::Window& window;
  };

  WindowStatePlugin(const platform::Folders& folders, const platform::Monitors& monitors,
                    WindowStateSettings settings, FileOps file_ops = system_file_ops());
  WindowStatePlugin(const WindowStatePlugin&) = delete;
  WindowStatePlugin& operator=(const WindowStatePlugin&) = delete;

  void setup();
  void window_ready(std::string_view label, platform::Window& window);
  void on_moved(std::string_view label, std::int32_t x, std::int32_t y);
  void on_placed(std::string_view label, std::int32_t x, std::int32_t y);
  void on_close_requested(std::string_view label);
  // A window whose card the change hid in part moves to the nearest place where the whole card
  // shows (rescue_point); that move is recorded as the window's.
  void on_monitors_changed(std::string_view label);
  void forget_window(std::string_view label);
  // Refreshes every open window's record and writes the file; failures are ignored.
  void on_exit(std::span<const OpenWindow> open_windows);

  // The same save, with the windows seen by window_ready; true when the file was written.
  bool save();
  // Applies the saved state of `label` again.
  void restore(std::string_view label);

  StateCache records() const;
  std::optional<std::filesystem::path> state_file() const;

  // "plugin:window-state|save_window_state", "|restore_state" and "|filename". The capability
  // grants none of them, so the page cannot reach them; they exist so the refusal is an access
  // refusal rather than "not found".
  void register_commands(bridge::Router& commands);

 private:
  void refresh(const std::string& label, WindowState& state, const platform::Window& window) const;
  void restore_locked(const std::string& label, platform::Window& window);
  bool write_locked();

  const platform::Folders& folders_;
  const platform::Monitors& monitors_;
  const WindowStateSettings settings_;
  const FileOps file_ops_;

  mutable std::mutex cache_mutex_;  // guards cache_, windows_ and state_file_
  StateCache cache_;
  std::map<std::string, platform::Window*, std::less<>> windows_;
  std::set<std::string, std::less<>> awaiting_placement_;  // fresh records without a position
  // Records the restore found on no monitor: the place the user chose, kept over the one the
  // window was given instead until the window is moved.
  std::set<std::string, std::less<>> kept_;
  std::vector<platform::PhysicalRect> monitors_seen_;  // at the last restore or change
  std::optional<std::filesystem::path> state_file_;

  RestoreLock restore_lock_;
};

}  // namespace zentick::plugins
