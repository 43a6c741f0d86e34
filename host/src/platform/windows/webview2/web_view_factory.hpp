#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "platform/web_view.hpp"
#include "platform/windows/webview2/loader.hpp"
#include "platform/windows/webview2/webview2_view.hpp"
#include "platform/windows/win32_window.hpp"

namespace zentick::platform::windows::webview2 {

// Puts a failure's notice (UTF-8) before the user: a message box titled "Zentick" in the program.
using Tell = std::function<void(const std::string& notice)>;
void message_box(const std::string& notice);

// The WebView2 view of `window`, whose every failure is told to the user before the start-up
// hears of it: the notice (lifecycle::failure_notice, naming the moved log where there is one)
// is also the reason the start-up gives, and so the log's line.
Result<std::unique_ptr<WebView>> make_web_view(LoaderSource loader, Win32Window& window,
                                               const WebViewSetup& setup, Tell tell,
                                               ViewRecovery recovery = {});

}  // namespace zentick::platform::windows::webview2
