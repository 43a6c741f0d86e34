// The WebView2 SDK header (WebView2.h, NuGet only) cannot be had on the machines that build this
// program, and its interfaces are not declared by hand here: they could not be tested. Until the
// SDK is added, the Windows build has every part but the web view, and says so when it starts.
#include "platform/windows/web_view.hpp"

namespace zentick::platform::windows {
namespace {

class MissingWebView final : public WebView {
 public:
  std::optional<std::string> open(Win32Window&, const config::Context&, const bridge::Dispatcher&,
                                  const std::filesystem::path&) override {
    return "this build has no web view: the WebView2 SDK was not available when it was built";
  }
};

}  // namespace

std::unique_ptr<WebView> make_system_web_view() {
  return std::make_unique<MissingWebView>();
}

}  // namespace zentick::platform::windows
