#pragma once

#include <memory>
#include <string_view>

#include "common/result.hpp"
#include "platform/web_view.hpp"
#include "platform/windows/win32_window.hpp"

namespace zentick::platform::windows {

// What a user without a WebView2 Runtime new enough (or without its loader beside the program)
// is told, in a message box titled "Zentick", and as the start-up failure's reason on standard
// error.
inline constexpr std::string_view web_view_runtime_needed =
    "Zentick 需要 Microsoft Edge WebView2 Runtime 才能显示。请从 "
    "https://developer.microsoft.com/microsoft-edge/webview2/ 下载安装或更新后重新启动 Zentick。";

// What the user is told when the web view's browser failed again and again while running, before
// the program ends with its position saved.
inline constexpr std::string_view web_view_keeps_failing =
    "Zentick 的网页视图多次意外退出，Zentick 将关闭。请稍后重新启动 Zentick。";

// The web view this build carries, inside the widget window (see platform::WebView for its
// duties). It answers the page on the window's thread through Win32Window::post, which is also
// the session's PostToUi. The view comes into being in steps after load_page(), on the window's
// message loop; a failure on the way goes to setup.failed.
Result<std::unique_ptr<WebView>> make_system_web_view(Win32Window& window,
                                                      const WebViewSetup& setup);

}  // namespace zentick::platform::windows
