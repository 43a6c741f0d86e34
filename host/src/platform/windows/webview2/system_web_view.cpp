#include "platform/windows/system_web_view.hpp"

#include "platform/windows/webview2/loader.hpp"
#include "platform/windows/webview2/webview2_view.hpp"
#include "platform/windows/win32_text.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zentick::platform::windows {

Result<std::unique_ptr<WebView>> make_system_web_view(Win32Window& window,
                                                      const WebViewSetup& setup) {
  // The loader shipped beside the program, loaded when the page is. A missing runtime is the one
  // failure the user can mend, so it is said where a windowed program can say it; start-up then
  // ends with the same sentence on standard error, touching nothing of the user's.
  auto view = webview2::WebView2View::create(
      webview2::load_webview2_loader, window, setup,
      [failed = setup.failed](webview2::ViewFailure failure) {
        // The view has logged the detail; the user is told what to do.
        if (failure.runtime_missing || failure.gave_up) {
          const std::string_view told =
              failure.runtime_missing ? web_view_runtime_needed : web_view_keeps_failing;
          const std::wstring text = widen(told);
          MessageBoxW(nullptr, text.c_str(), L"Zentick", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
          failure.text = std::string(told);
        }
        if (failed) failed({std::move(failure.text), failure.gave_up});
      });
  if (!view.ok()) return Error{view.error()};
  return std::unique_ptr<WebView>(std::move(view).value());
}

}  // namespace zentick::platform::windows
