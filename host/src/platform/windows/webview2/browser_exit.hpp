#pragma once

#include <windows.h>

#include <WebView2.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace zentick::platform::windows::webview2 {

// Hears when an environment's browser process has ended and let go of the profile
// (ICoreWebView2Environment5::BrowserProcessExited), for as long as this object lives.
class BrowserExitWatch {
 public:
  // None when the runtime lacks the event.
  static std::unique_ptr<BrowserExitWatch> watch(ICoreWebView2Environment* environment,
                                                 std::function<void()> exited);
  ~BrowserExitWatch();
  BrowserExitWatch(const BrowserExitWatch&) = delete;
  BrowserExitWatch& operator=(const BrowserExitWatch&) = delete;

  bool exited() const { return *exited_; }

 private:
  BrowserExitWatch() = default;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment5> environment_;
  EventRegistrationToken token_{};
  std::shared_ptr<bool> exited_ = std::make_shared<bool>(false);
};

// Runs the thread's messages (the runtime's events arrive through them) until `done()` answers
// true or `timeout_ms` has passed; true when done.
bool pump_messages_until(const std::function<bool()>& done, std::int64_t timeout_ms);

}  // namespace zentick::platform::windows::webview2
