#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "platform/event_loop.hpp"
#include "platform/window.hpp"
#include "platform/windows/win32_window.hpp"

namespace zentick::platform::windows {

// The Win32 message loop of the widget window, and the factory of that window: the loop runs
// while the window lives, and the window's exit path is the loop's.
class Win32EventLoop final : public EventLoop {
 public:
  // How the loop asks the system to start the program again after a restart (for an update):
  // RegisterApplicationRestart's shape, which a test replaces.
  using RestartRegistration = std::function<HRESULT(PCWSTR command_line, DWORD flags)>;

  explicit Win32EventLoop(RestartRegistration register_restart = RegisterApplicationRestart)
      : register_restart_(std::move(register_restart)) {}

  Status open() override { return Status::success(); }
  int run(std::function<void()> started, std::function<void()> exiting) override;
  // Ends the loop once the current message has been handled: never inside an event of the web
  // view (quit_app arrives in one), whose window it destroys.
  void exit(int status) override;
  void post(std::function<void()> task) override;

  // The window factory: one Win32Window, hidden, whose exit path runs the exit run event.
  Result<std::unique_ptr<Window>> make_window(const config::WindowSettings& settings,
                                              WindowEvents events);

 private:
  RestartRegistration register_restart_;
  std::function<void()> exiting_;
  std::atomic<Win32Window*> window_{nullptr};  // owned by the caller of make_window
  int status_ = 0;
  bool exited_ = false;
};

}  // namespace zentick::platform::windows
