#pragma once

#include <windows.h>

#include <WebView2.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "lifecycle/failure_notice.hpp"
#include "lifecycle/recovery_policy.hpp"
#include "platform/windows/system_web_view.hpp"
#include "platform/windows/webview2/browser_exit.hpp"
#include "platform/windows/webview2/loader.hpp"

namespace zentick::platform::windows::webview2 {

using Microsoft::WRL::ComPtr;

// Why the view could not be made once load_page() started it, or could not be kept: the
// problem, whether the page had been running (`after_start`), the profile folder, the deadline,
// and in `detail` the error as the log has it.
using ViewFailure = lifecycle::ViewFailureFacts;
using ViewFailed = std::function<void(ViewFailure)>;

// How failures are recovered (the program's defaults, or a test's quicker ones) and the clock that
// counts them.
struct ViewRecovery {
  lifecycle::RecoverySettings settings{};
  lifecycle::MonotonicClock clock{};  // the steady clock when empty
};

// The WebView2 view in the widget window, on the window's thread. Every SDK call of the program
// is made here; every decision about the page is the session's. The environment comes from the
// loader (or a test double) when the page is first loaded.
class WebView2View final : public WebView {
 public:
  using Recovery = ViewRecovery;

  // Enters the window thread's single-threaded apartment (the SDK's requirement); gives the
  // reason when the thread cannot have one.
  static Result<std::unique_ptr<WebView2View>> create(LoaderSource loader, Win32Window& window,
                                                      const WebViewSetup& setup, ViewFailed failed,
                                                      Recovery recovery = {});
  ~WebView2View() override;
  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  // Checks the runtime's version, then starts the asynchronous creation: environment,
  // controller, scripts, then the page. The window is shown only once the page has loaded.
  void load_page() override;

  // The exit sequence, also run when the window is destroyed: closes the controller, then runs
  // the thread's messages until the browser process has ended (so that it has written the
  // page's local storage) or the wait of the recovery settings has passed.
  void shut_down();

 private:
  class Apartment;

  WebView2View(LoaderSource loader, Win32Window& window, const WebViewSetup& setup,
               ViewFailed failed, Recovery recovery);
  // The steps of a view's creation, each of which the runtime may leave unanswered.
  enum class Step { environment, controller, scripts, page, lost_browser, retry };
  static const char* step_name(Step step);

  // A view's creation begins (at start-up, or for a lost browser): its page must have loaded
  // within the deadline.
  void begin_creation();
  void create_environment();
  void create_controller();
  // A creation step failed: tries again later when the error passes with time, else fails.
  void creation_failed(HRESULT result, std::string text);
  std::optional<LRESULT> on_window_message(UINT message, WPARAM w, LPARAM l);
  void on_timer(UINT_PTR timer);
  void recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void reload_page(lifecycle::PageLoss answer, const std::string& why);
  void probe_page();
  void replace_lost_browser();
  void note(const std::string& text) const;
  void on_environment(HRESULT result, ICoreWebView2Environment* environment);
  void on_controller(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT configure();
  HRESULT switch_off_browser_features(ICoreWebView2Settings* settings);
  HRESULT subscribe();
  void add_script(std::size_t index);
  // Ends the view with a failure: at once nothing more of it is heeded, and the window thread
  // then closes it and tells the start-up (never inside the runtime's own callback).
  void fail(lifecycle::ViewProblem problem, std::string detail);
  void finish_failure(ViewFailure failure);
  void fit_to_window();
  void close_view();

  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);

  // Calls arriving for this object after it is gone, or for a view it has replaced, are ignored.
  template <class F>
  auto guarded(F f);

  std::unique_ptr<Apartment> apartment_;  // first in, last out: COM outlives every object below
  LoaderSource loader_;
  std::optional<LoaderExports> exports_;
  Win32Window& window_;
  const WebViewSetup setup_;  // a copy: the caller's may be a temporary
  ViewFailed failed_;
  std::wstring profile_folder_;
  unsigned generation_ = 0;  // one per created view; a recreated view gets the next
  bool failing_ = false;     // a failure is on its way: the start-up hears of one at most
  lifecycle::RecoveryPolicy policy_;
  std::int64_t browser_exit_wait_ms_;
  int retries_ = 0;                     // creation tries since the last view was made
  bool page_loaded_ = false;            // the own page has loaded once
  bool view_ready_ = false;             // the current view's page has loaded
  Step step_ = Step::environment;       // what the current creation waits for
  bool probe_pending_ = false;          // a script was sent to see whether a stalled page runs
  bool show_held_ = false;              // the window was to be shown before the page loaded
  bool awaiting_browser_exit_ = false;  // a lost browser is waited for before a new view
  bool closing_ = false;                // the exit sequence has begun
  std::unique_ptr<BrowserExitWatch> browser_exit_;  // the current environment's browser
  std::shared_ptr<WebView2View*> self_;  // what callbacks hold: null once this object is gone
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

}  // namespace zentick::platform::windows::webview2
