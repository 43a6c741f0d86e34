#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace zentick::plugins {

// What the window-state plug-in saves and restores, as a bit set. The host uses POSITION only.
enum class StateFlags : std::uint32_t {
  none = 0,
  size = 1,          // inner width and height
  position = 2,      // outer top-left position
  maximized = 4,     // maximized state
  visible = 8,       // visibility
  decorations = 16,  // decorations on or off
  fullscreen = 32,   // full-screen state
  all = 63,
};

constexpr StateFlags operator|(StateFlags a, StateFlags b) {
  return static_cast<StateFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has(StateFlags set, StateFlags flag) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// The saved record of one window; fields in the order they are written to the file.
struct WindowState {
  std::uint32_t width = 0;   // inner, physical pixels (kept only under SIZE)
  std::uint32_t height = 0;  // inner, physical pixels (kept only under SIZE)
  std::int32_t x = 0;        // outer left edge, physical pixels, desktop coordinates
  std::int32_t y = 0;        // outer top edge
  std::int32_t prev_x = 0;   // x before the last recorded move
  std::int32_t prev_y = 0;   // y before the last recorded move
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// Records by window label.
using StateCache = std::map<std::string, WindowState, std::less<>>;

inline constexpr const char* state_file_name = ".window-state.json";

}  // namespace zentick::plugins
