#include "platform/windows/win32_event_loop.hpp"

#include <cstdint>
#include <utility>

namespace zentick::platform::windows {

int Win32EventLoop::run(std::function<void()> started, std::function<void()> exiting) {
  exiting_ = std::move(exiting);
  started();
  Win32Window* window = window_.load();
  if (!window) {
    // No window was made: the exit path has nothing to save from, but still runs once.
    if (!exited_ && exiting_) exiting_();
    return exited_ ? status_ : 1;
  }
  return window->run_message_loop();
}

void Win32EventLoop::exit(int status) {
  if (Win32Window* window = window_.load()) {
    // Called from the loop's own thread; the window (and the web view in it) goes only once
    // whatever event made the call has returned.
    if (!window->post([window, status] { window->exit(status); })) window->exit(status);
    return;
  }
  if (exited_) return;
  exited_ = true;
  status_ = status;
  if (exiting_) exiting_();
}

void Win32EventLoop::post(std::function<void()> task) {
  if (Win32Window* window = window_.load()) window->post(std::move(task));
}

Result<std::unique_ptr<Window>> Win32EventLoop::make_window(const config::WindowSettings& settings,
                                                            WindowEvents events) {
  auto created = Win32Window::create(
      settings, {.moved =
                     [moved = std::move(events.moved)](std::int32_t x, std::int32_t y) {
                       if (moved) moved({x, y});
                     },
                 .close_requested = std::move(events.close_requested),
                 .exit =
                     [this] {
                       if (exiting_) exiting_();
                     },
                 .session_ending =
                     [this, ending = std::move(events.session_ending)] {
                       if (ending) ending();
                       // A widget that was running comes back when the system restarts for an
                       // update; not after a crash or a hang.
                       if (register_restart_) {
                         register_restart_(L"", RESTART_NO_CRASH | RESTART_NO_HANG);
                       }
                     },
                 .monitors_changed = std::move(events.monitors_changed)});
  if (!created.ok()) return Error{created.error()};
  window_ = created.value().get();
  return std::unique_ptr<Window>(std::move(created).value());
}

}  // namespace zentick::platform::windows
