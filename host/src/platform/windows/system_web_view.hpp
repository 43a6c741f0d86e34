#pragma once

#include <memory>

#include "common/result.hpp"
#include "platform/web_view.hpp"
#include "platform/windows/win32_window.hpp"

namespace zentick::platform::windows {

// The web view this build carries, inside the widget window (see platform::WebView for its
// duties). It answers the page on the window's thread through Win32Window::post, which is also
// the session's PostToUi. The view comes into being in steps after load_page(), on the window's
// message loop; a failure on the way, or later, is told to the user in a message box and then
// goes to setup.failed.
Result<std::unique_ptr<WebView>> make_system_web_view(Win32Window& window,
                                                      const WebViewSetup& setup);

}  // namespace zentick::platform::windows
