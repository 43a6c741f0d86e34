#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/result.hpp"
#include "config/window_settings.hpp"

namespace zentick::platform {

struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// The widget window as the core sees it, on every platform: the two window commands and what the
// window-state rules need. Positions are physical pixels. Every call is made on the UI thread.
// A query may fail (the window is gone, the system refuses): that is an empty optional, never a
// guess; a command that fails gives the platform's one-line error text.
class Window {
 public:
  virtual ~Window() = default;

  // Shows the window, made hidden, once it has been placed.
  virtual void show() = 0;

  // Starts a system move of the window with the pointer; returns before the move ends.
  virtual Status start_drag() = 0;
  // Puts the window into the topmost band, or out of it.
  virtual Status set_always_on_top(bool enabled) = 0;

  // The outer top-left corner.
  virtual std::optional<PhysicalPoint> outer_position() const = 0;
  // Moves the outer top-left corner to a point.
  virtual void move_to(PhysicalPoint point) = 0;
  virtual std::optional<bool> is_minimized() const = 0;
  virtual std::optional<bool> is_maximized() const = 0;
};

// What the core hears from the window. Each runs on the UI thread; any may be empty.
struct WindowEvents {
  std::function<void(PhysicalPoint)> moved;   // the outer position changed (not by move_to)
  std::function<void(PhysicalPoint)> placed;  // a window that could not tell its position at
                                              // creation has been put on the screen here
  std::function<void()> close_requested;      // the system asks to close; the exit path follows
  std::function<void()> move_ended;           // a move the window made itself has ended: a
                                              // place to keep now, should the display go away
  std::function<void()> session_ending;       // the user's session may end: save now, as the
                                              // exit path may not get to run
  std::function<void()> monitors_changed{};   // a monitor came or went, or changed its size
                                              // or scale
};

// Makes the widget window, hidden and centred as the settings say; gives the reason when it
// cannot. The backend's web-view factory later receives the same window.
using WindowFactory = std::function<Result<std::unique_ptr<Window>>(
    const config::WindowSettings& settings, WindowEvents events)>;

}  // namespace zentick::platform
