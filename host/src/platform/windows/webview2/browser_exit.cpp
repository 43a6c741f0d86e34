#include "platform/windows/webview2/browser_exit.hpp"

#include "platform/windows/webview2/com_callback.hpp"

namespace zentick::platform::windows::webview2 {

std::unique_ptr<BrowserExitWatch> BrowserExitWatch::watch(ICoreWebView2Environment* environment,
                                                          std::function<void()> exited) {
  if (!environment) return nullptr;
  std::unique_ptr<BrowserExitWatch> watch(new BrowserExitWatch());
  if (FAILED(environment->QueryInterface(
          IID_ICoreWebView2Environment5,
          reinterpret_cast<void**>(watch->environment_.GetAddressOf())))) {
    return nullptr;
  }
  // The handler may outlive this object inside the runtime: it holds the flag, not the watch.
  const HRESULT added = watch->environment_->add_BrowserProcessExited(
      Callback<ICoreWebView2BrowserProcessExitedEventHandler,
               IID_ICoreWebView2BrowserProcessExitedEventHandler>::
          make([flag = watch->exited_, exited = std::move(exited)](
                   ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            if (*flag) return S_OK;
            *flag = true;
            if (exited) exited();
            return S_OK;
          }).Get(),
      &watch->token_);
  if (FAILED(added)) return nullptr;
  return watch;
}

BrowserExitWatch::~BrowserExitWatch() {
  if (environment_) environment_->remove_BrowserProcessExited(token_);
}

bool pump_messages_until(const std::function<bool()>& done, std::int64_t timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Not ours to take: the loop that ends on it still has to see it.
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace zentick::platform::windows::webview2
