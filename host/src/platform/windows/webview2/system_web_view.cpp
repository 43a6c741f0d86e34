#include "platform/windows/system_web_view.hpp"

#include <optional>
#include <utility>

#include "lifecycle/failure_notice.hpp"
#include "platform/windows/webview2/web_view_factory.hpp"
#include "platform/windows/win32_text.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zentick::platform::windows {
namespace webview2 {

void message_box(const std::string& notice) {
  const std::wstring text = widen(notice);
  MessageBoxW(nullptr, text.c_str(), L"Zentick", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

Result<std::unique_ptr<WebView>> make_web_view(LoaderSource loader, Win32Window& window,
                                               const WebViewSetup& setup, Tell tell,
                                               ViewRecovery recovery) {
  std::optional<std::string> log_moved_to;
  if (setup.log_moved_to) log_moved_to = narrow(setup.log_moved_to->wstring());
  // The view has logged the detail; the user is told what happened and what to do, in the
  // words the start-up then gives as its reason. The view calls this on the window's thread,
  // outside the runtime's callbacks: the box's own message loop runs nothing of the runtime's.
  auto view = WebView2View::create(
      std::move(loader), window, setup,
      [failed = setup.failed, tell = std::move(tell), log_moved_to](ViewFailure failure) {
        std::string notice = lifecycle::failure_notice(failure, log_moved_to);
        if (tell) tell(notice);
        if (failed) failed({std::move(notice), failure.after_start});
      },
      std::move(recovery));
  if (!view.ok()) return Error{view.error()};
  return std::unique_ptr<WebView>(std::move(view).value());
}

}  // namespace webview2

Result<std::unique_ptr<WebView>> make_system_web_view(Win32Window& window,
                                                      const WebViewSetup& setup) {
  // The loader shipped beside the program, loaded when the page is.
  return webview2::make_web_view(webview2::load_webview2_loader, window, setup,
                                 webview2::message_box);
}

}  // namespace zentick::platform::windows
