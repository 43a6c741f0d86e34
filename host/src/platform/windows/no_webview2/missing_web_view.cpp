// Built when the WebView2 SDK (NuGet only) was not at hand: the Windows program has every part
// but the web view, and says so when it starts.
#include "platform/windows/system_web_view.hpp"

#include <memory>

namespace zentick::platform::windows {

Result<std::unique_ptr<WebView>> make_system_web_view(Win32Window&, const WebViewSetup&) {
  return Error{"this build has no web view: the WebView2 SDK was not available when it was built"};
}

}  // namespace zentick::platform::windows
