#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/session.hpp"
#include "common/result.hpp"
#include "config/context.hpp"
#include "platform/window.hpp"

namespace zentick::platform {

// Why a web view made in steps failed. `after_start`: the page had been running, so the window's
// place is the user's and is saved.
struct WebViewFailure {
  std::string reason;
  bool after_start = false;
};

// What a web view is made with.
struct WebViewSetup {
  const config::Context& context;        // the window settings and the identity
  const bridge::Session& session;        // scripts, policy, origin rule, page files, messages
  std::filesystem::path profile_folder;  // the profile: the page's local storage lives here
  std::filesystem::path cache_folder;    // caches that may be thrown away
  // For a view made in steps after the factory returned: it could not be made after all. The
  // start-up then ends as if the factory had failed (the reason on standard error, status 101).
  // Call on the UI thread, at most once.
  std::function<void(WebViewFailure failure)> failed{};
  // The program's own log (never page data or a command's content); may be empty.
  std::function<void(std::string_view line)> log{};
  // Where the log file went when the local data folder could not take it; a failure the user is
  // told of says so.
  std::optional<std::filesystem::path> log_moved_to{};
};

// The system web view inside the widget window (WebKitGTK, WebView2). It fills the window with a
// transparent background and keeps its profile in the setup's folder. It decides nothing about
// the page itself; the session does:
//   - at document start it injects session.scripts(), in order, into the top frame of the own
//     origin only;
//   - it answers every request of the own scheme with session.serve(address): the bytes, the
//     content type and, when not empty, the Content-Security-Policy header;
//   - it lets a navigation (top level or frame) go on only when Session::allows(address), and
//     opens no new windows;
//   - it hands every message the page posts to session.receive(), as text with the sender's
//     address and whether it came from the main frame, and gives the page the answer that comes
//     back (on the UI thread): as the resolution (answer.text, JSON) or the rejection (the error
//     text) of a reply, or where answers go back as messages, as answer.as_message().
class WebView {
 public:
  virtual ~WebView() = default;
  // Starts loading bridge::own_page.
  virtual void load_page() = 0;
};

// Makes the web view inside `window`, which is the backend's own window from its window factory;
// gives the reason when it cannot.
using WebViewFactory =
    std::function<Result<std::unique_ptr<WebView>>(Window& window, const WebViewSetup& setup)>;

}  // namespace zentick::platform
