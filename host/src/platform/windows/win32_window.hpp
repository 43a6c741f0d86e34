#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/result.hpp"
#include "config/window_settings.hpp"
#include "platform/window.hpp"

namespace zentick::platform::windows {

// The resource number of the application icon group.
inline constexpr int app_icon_id = 32512;

// How the window-state plug-in and the exit path follow the widget window. Positions are
// physical pixels.
struct WindowHooks {
  std::function<void(std::int32_t x, std::int32_t y)> moved;
  std::function<void()> close_requested;     // the system asked to close, before the exit path
  std::function<void()> exit;                // the exit run event: save, once, before the end
  std::function<void()> session_ending{};    // WM_QUERYENDSESSION: save, and ask to come back
  std::function<void()> monitors_changed{};  // WM_DISPLAYCHANGE: a monitor came, went or resized
};

// The frameless widget window: a WS_POPUP with the topmost and tool-window styles (so it has no
// taskbar button), 460 x 194 logical pixels at its monitor's DPI, centred on the primary
// monitor. It also answers the two window commands and the window-state queries. Everything
// here runs on the thread that created it, which runs the message loop.
class Win32Window final : public Window {
 public:
  // Creates the window, hidden; gives the system's reason when it cannot.
  static Result<std::unique_ptr<Win32Window>> create(const config::WindowSettings& settings,
                                                     WindowHooks hooks);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND handle() const { return window_; }
  // The DPI of the window's monitor, as the window last heard it (96 is 100 %).
  UINT dpi() const { return dpi_; }
  void show() override;

  // Runs `task` on the window's thread from any thread; false once the window is gone.
  bool post(std::function<void()> task) const;

  // Runs the message loop until exit(); gives the exit status.
  int run_message_loop();
  // The framework's exit: runs the exit hook once, destroys the window and ends the loop.
  void exit(int status);

  // The window commands.
  Status start_drag() override;
  Status set_always_on_top(bool enabled) override;

  // The window-state queries; after the window is gone they answer from the last position seen.
  std::optional<PhysicalPoint> outer_position() const override;
  void move_to(PhysicalPoint point) override;
  std::optional<bool> is_minimized() const override;
  std::optional<bool> is_maximized() const override;

  // A client-area handler for the web view's slot; receives WM_SIZE and the like first.
  using MessageFilter = std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)>;
  void set_message_filter(MessageFilter filter) { filter_ = std::move(filter); }

 private:
  Win32Window(const config::WindowSettings& settings, WindowHooks hooks)
      : settings_(settings), hooks_(std::move(hooks)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle_message(UINT message, WPARAM w, LPARAM l);
  void record_position();
  void start_move(LPARAM cursor);
  void fit_region();

  const config::WindowSettings settings_;
  WindowHooks hooks_;
  MessageFilter filter_;
  UINT dpi_ = 96;  // the monitor's, as the window last heard it
  HWND window_ = nullptr;
  std::atomic<HWND> post_target_{nullptr};  // window_ as other threads may read it
  HICON icon_ = nullptr;
  std::optional<PhysicalPoint> last_position_;
  bool reporting_moves_ = false;
  bool exiting_ = false;
  int exit_status_ = 0;
};

// The widget's size in physical pixels for a monitor DPI (96 is 100 %), rounded to nearest.
SIZE scaled_size(const config::WindowSettings& settings, UINT dpi);

}  // namespace zentick::platform::windows
