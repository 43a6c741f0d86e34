#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge/dispatcher.hpp"
#include "config/context.hpp"
#include "platform/windows/win32_window.hpp"

namespace zentick::platform::windows {

// The system web view inside the widget window: the Windows counterpart of the GTK host's WebKit
// view, with the same duties. It fills the window's client area with a transparent background,
// keeps its profile (the page's local storage) in `profile_folder`, serves the embedded page at
// the host's own fixed origin with the content security policy on HTML answers, injects the
// bridge scripts carrying a random per-launch token into the top frame of that origin only,
// refuses every navigation outside the origin, and hands each token-checked bridge message to
// `dispatcher`, answering on the window's thread (Win32Window::post) from whatever thread the
// reply comes.
class WebView {
 public:
  virtual ~WebView() = default;
  // Creates the view and loads "index.html"; gives the reason when it cannot.
  virtual std::optional<std::string> open(Win32Window& window, const config::Context& context,
                                          const bridge::Dispatcher& dispatcher,
                                          const std::filesystem::path& profile_folder) = 0;
};

// The web view this build carries.
std::unique_ptr<WebView> make_system_web_view();

}  // namespace zentick::platform::windows
