#include "platform/windows/webview2/webview2_view.hpp"

#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>
#include <variant>

#include "bridge/session.hpp"
#include "platform/windows/webview2/com_callback.hpp"
#include "platform/windows/webview2/environment_options.hpp"
#include "platform/windows/webview2/runtime_version.hpp"
#include "platform/windows/webview2/view_options.hpp"
#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows::webview2 {
namespace {

// An SDK string (CoTaskMemAlloc'ed), freed when it goes.
class CoString {
 public:
  CoString() = default;
  ~CoString() { CoTaskMemFree(text_); }
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  LPWSTR* out() { return &text_; }
  std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }

 private:
  LPWSTR text_ = nullptr;
};

// Subscribes `function` to the event that `add` registers for, through a handler of the interface
// `add` takes (named by `iid`). The token is not kept: the handlers go with the view.
template <const IID& iid, class Handler, class Function>
HRESULT add_handler(ICoreWebView2* view,
                    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*,
                                                                    EventRegistrationToken*),
                    Function function) {
  EventRegistrationToken registration{};
  return (view->*add)(Callback<Handler, iid>::make(std::move(function)).Get(), &registration);
}

// Creation refused while a browser process that is going away still holds the profile (also
// after the browser's arguments changed between versions): both pass once it has gone.
constexpr HRESULT profile_in_use = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // 0x8007139F
constexpr HRESULT profile_busy = HRESULT_FROM_WIN32(ERROR_BUSY);             // 0x800700AA

// Errors of a profile folder that cannot be written.
bool folder_not_writable(HRESULT result) {
  return result == E_ACCESSDENIED || result == HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT) ||
         result == HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

// The window timers of the view: the wait for a lost browser, the next creation try, and the
// deadline of a creation.
constexpr UINT_PTR browser_exit_timer = 0x5A01;
constexpr UINT_PTR retry_timer = 0x5A02;
constexpr UINT_PTR deadline_timer = 0x5A03;
constexpr std::array<UINT_PTR, 3> view_timers{browser_exit_timer, retry_timer, deadline_timer};

void kill_view_timers(HWND window) {
  for (const UINT_PTR timer : view_timers) KillTimer(window, timer);
}

std::int64_t steady_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* kind_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return "browser process exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "render process exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return "render process unresponsive";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return "frame render process exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      return "GPU process exited";
    default:
      return "other process exited";
  }
}

const char* reason_name(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED:
      return "unexpected";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE:
      return "unresponsive";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
      return "terminated";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
      return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED:
      return "launch failed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
      return "out of memory";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED:
      return "profile deleted";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_NORMAL_EXIT:
      return "normal exit";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_ABNORMAL_EXIT:
      return "abnormal exit";
    default:
      return nullptr;
  }
}

}  // namespace

// The window thread's single-threaded apartment, which the SDK requires of the thread that
// creates and drives the view. Entered by the view, so nothing else has to remember it.
class WebView2View::Apartment {
 public:
  Apartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

template <class F>
auto WebView2View::guarded(F f) {
  return [self = std::weak_ptr<WebView2View*>(self_), generation = generation_,
          f = std::move(f)](auto... args) -> HRESULT {
    const auto alive = self.lock();
    if (!alive || !*alive || (*alive)->generation_ != generation) return S_OK;
    return f(**alive, args...);
  };
}

WebView2View::WebView2View(LoaderSource loader, Win32Window& window, const WebViewSetup& setup,
                           ViewFailed failed, Recovery recovery)
    : apartment_(std::make_unique<Apartment>()),
      loader_(std::move(loader)),
      window_(window),
      setup_(setup),
      failed_(std::move(failed)),
      profile_folder_(setup.profile_folder.wstring()),
      policy_(recovery.clock ? std::move(recovery.clock) : steady_millis, recovery.settings),
      browser_exit_wait_ms_(recovery.settings.browser_exit_wait_ms),
      self_(std::make_shared<WebView2View*>(this)) {}

Result<std::unique_ptr<WebView2View>> WebView2View::create(LoaderSource loader, Win32Window& window,
                                                           const WebViewSetup& setup,
                                                           ViewFailed failed, Recovery recovery) {
  std::unique_ptr<WebView2View> view(
      new WebView2View(std::move(loader), window, setup, std::move(failed), std::move(recovery)));
  const HRESULT apartment = view->apartment_->result();
  if (apartment == RPC_E_CHANGED_MODE) {
    return Error{
        "the window thread is in the multithreaded COM apartment; the web view needs a "
        "single-threaded one"};
  }
  if (FAILED(apartment)) return Error{"cannot enter a COM apartment: " + hresult_text(apartment)};

  WebView2View* self = view.get();
  window.set_message_filter(
      [self](UINT message, WPARAM w, LPARAM l) { return self->on_window_message(message, w, l); });
  return view;
}

std::optional<LRESULT> WebView2View::on_window_message(UINT message, WPARAM w, LPARAM l) {
  // The view follows the window's client area, and its parent's moves.
  if (message == WM_SIZE) fit_to_window();
  if (message == WM_MOVE && controller_) controller_->NotifyParentWindowPositionChanged();
  // Keys go to the page whenever the window has the focus, not only after a click into it.
  if (message == WM_SETFOCUS && controller_) {
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  // Windows may give the focus straight to the view's own child window, and then this window
  // never hears WM_SETFOCUS: its activation moves the focus into the page as well.
  if (message == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE && controller_ &&
      SUCCEEDED(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC))) {
    return 0;
  }
  // The scale first: the window's resize to the new DPI follows, and with it the bounds.
  if (message == WM_DPICHANGED && controller_) follow_dpi(controller_.Get(), LOWORD(w));
  if (message == WM_POWERBROADCAST && w == PBT_APMRESUMEAUTOMATIC && controller_) {
    RECT bounds{};
    if (GetClientRect(window_.handle(), &bounds)) nudge_after_resume(controller_.Get(), bounds);
  }
  // The see-through window paints nothing itself: the view draws everything.
  if (message == WM_ERASEBKGND) return 1;
  // Until the page has loaded the window stays hidden: no frame of any colour, and no invisible
  // window in front of the desktop taking its clicks. It is shown when the page has loaded.
  if (message == WM_WINDOWPOSCHANGING && !page_loaded_) {
    auto* position = reinterpret_cast<WINDOWPOS*>(l);
    if (position && (position->flags & SWP_SHOWWINDOW)) {
      position->flags &= ~SWP_SHOWWINDOW;
      show_held_ = true;
    }
  }
  if (message == WM_TIMER && std::ranges::find(view_timers, w) != view_timers.end()) {
    on_timer(w);
    return 0;
  }
  // Failures from here on are the session ending, not the view's; unless it does not end.
  if (message == WM_QUERYENDSESSION) policy_.session_ending();
  if (message == WM_ENDSESSION && !w) policy_.session_continues();
  // Every way out destroys the window, whose children the view's are: close the view first.
  if (message == WM_DESTROY) shut_down();
  return std::nullopt;
}

WebView2View::~WebView2View() {
  shut_down();
  *self_ = nullptr;
  window_.set_message_filter(nullptr);
}

void WebView2View::note(const std::string& text) const {
  if (setup_.log) setup_.log(text);
}

const char* WebView2View::step_name(Step step) {
  switch (step) {
    case Step::environment:
      return "the environment (CreateCoreWebView2EnvironmentWithOptions)";
    case Step::controller:
      return "the controller (CreateCoreWebView2Controller)";
    case Step::scripts:
      return "the bridge scripts (AddScriptToExecuteOnDocumentCreated)";
    case Step::page:
      return "the page (NavigationCompleted)";
    case Step::lost_browser:
      return "the lost browser (BrowserProcessExited)";
    case Step::retry:
      return "a refused creation's next try";
  }
  return "a step";
}

void WebView2View::load_page() {
  begin_creation();
  if (!exports_) {
    const auto problem = [](const LoaderFailure& failure) {
      return failure.runtime_missing ? lifecycle::ViewProblem::runtime_missing
                                     : lifecycle::ViewProblem::other;
    };
    auto loaded = loader_();
    if (auto* failure = std::get_if<LoaderFailure>(&loaded)) {
      fail(problem(*failure), failure->text);
      return;
    }
    auto exports = std::move(std::get<LoaderExports>(loaded));
    // An older runtime would start, ignore the own scheme's registration and show a blank page.
    auto version = check_runtime_version(exports);
    if (auto* failure = std::get_if<LoaderFailure>(&version)) {
      fail(problem(*failure), failure->text);
      return;
    }
    note("WebView2 Runtime " + std::get<std::string>(version));
    exports_ = std::move(exports);
    // The runtime's own first frame, before the controller's colour takes effect, is white
    // unless this says otherwise; it is read when the environment is created.
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"00000000");
  }
  create_environment();
}

void WebView2View::begin_creation() {
  view_ready_ = false;
  // A runtime may never answer one of the steps: the window would stay hidden, or the widget
  // dead, for good.
  SetTimer(window_.handle(), deadline_timer,
           static_cast<UINT>(policy_.settings().start_deadline_ms), nullptr);
}

void WebView2View::create_environment() {
  if (closing_ || failing_) return;
  ++generation_;
  step_ = Step::environment;
  auto handler = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::
      make(guarded([](WebView2View& view, HRESULT result, ICoreWebView2Environment* environment) {
        view.on_environment(result, environment);
        return S_OK;
      }));
  // The own origin's scheme, served from memory: secure, with an authority, requested by its own
  // pages.
  const std::string_view origin = bridge::own_origin;
  const auto options =
      make_environment_options({widen(origin.substr(0, origin.find("://"))), {widen(origin)}},
                               widen(ZENTICK_WEBVIEW2_TARGET_VERSION));
  const HRESULT result = exports_->create(profile_folder_.c_str(), options.Get(), handler.Get());
  // The loader answers at once when no runtime is installed, and never calls the handler.
  if (FAILED(result)) creation_failed(result, "cannot create the WebView2 environment");
}

void WebView2View::creation_failed(HRESULT result, std::string text) {
  using lifecycle::ViewProblem;
  text += ": " + hresult_text(result);
  if (result == profile_in_use || result == profile_busy) {
    if (const auto delay = policy_.retry_delay(retries_)) {
      ++retries_;
      note(text + "; trying again in " + std::to_string(*delay) + " ms");
      ++generation_;  // the refused try's late answers are ignored
      step_ = Step::retry;
      // Its objects go when the timer comes, not inside the runtime's callback this may be.
      SetTimer(window_.handle(), retry_timer, static_cast<UINT>(*delay), nullptr);
      return;
    }
    // Still refused: another copy, started with other browser arguments, holds the profile.
    fail(ViewProblem::profile_in_use, std::move(text));
    return;
  }
  fail(result == runtime_not_found   ? ViewProblem::runtime_missing
       : folder_not_writable(result) ? ViewProblem::folder_not_writable
                                     : ViewProblem::other,
       std::move(text));
}

void WebView2View::on_timer(UINT_PTR timer) {
  KillTimer(window_.handle(), timer);
  if (closing_ || failing_) return;
  if (timer == retry_timer) {
    close_view();
    create_environment();
  } else if (timer == browser_exit_timer && awaiting_browser_exit_) {
    note("the lost browser process did not report its end; making a new view");
    replace_lost_browser();
  } else if (timer == deadline_timer && !view_ready_) {
    fail(lifecycle::ViewProblem::no_answer,
         std::string("no answer from ") + step_name(step_) + " within " +
             std::to_string(policy_.settings().start_deadline_ms) + " ms");
  }
}

void WebView2View::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    creation_failed(FAILED(result) ? result : E_POINTER, "cannot create the WebView2 environment");
    return;
  }
  environment_ = environment;
  browser_exit_ = BrowserExitWatch::watch(
      environment, [self = std::weak_ptr<WebView2View*>(self_), generation = generation_] {
        const auto alive = self.lock();
        if (!alive || !*alive) return;
        // This is the old environment's own event: it is let go of, and the new one made, once
        // the event has returned.
        (*alive)->window_.post([self, generation] {
          const auto still = self.lock();
          if (!still || !*still) return;
          WebView2View& view = **still;
          if (view.generation_ == generation && view.awaiting_browser_exit_) {
            view.note("the lost browser process has ended; making a new view");
            view.replace_lost_browser();
          }
        });
      });
  create_controller();
}

void WebView2View::create_controller() {
  step_ = Step::controller;
  auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::
      make(guarded([](WebView2View& view, HRESULT done, ICoreWebView2Controller* controller) {
        view.on_controller(done, controller);
        return S_OK;
      }));
  // Where the runtime can, the controller is transparent from its very first frame.
  ComPtr<ICoreWebView2Environment10> environment10;
  ComPtr<ICoreWebView2ControllerOptions> options;
  if (SUCCEEDED(
          environment_->QueryInterface(IID_ICoreWebView2Environment10,
                                       reinterpret_cast<void**>(environment10.GetAddressOf()))) &&
      SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(options.GetAddressOf())) &&
      options) {
    ComPtr<ICoreWebView2ControllerOptions3> options3;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2ControllerOptions3,
                                          reinterpret_cast<void**>(options3.GetAddressOf())))) {
      options3->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }
  const HRESULT started =
      options ? environment10->CreateCoreWebView2ControllerWithOptions(window_.handle(),
                                                                       options.Get(), handler.Get())
              : environment_->CreateCoreWebView2Controller(window_.handle(), handler.Get());
  if (FAILED(started)) creation_failed(started, "cannot create the WebView2 controller");
}

void WebView2View::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    creation_failed(FAILED(result) ? result : E_POINTER, "cannot create the WebView2 controller");
    return;
  }
  retries_ = 0;
  controller_ = controller;
  if (const HRESULT configured = configure(); FAILED(configured)) {
    fail(lifecycle::ViewProblem::other, "cannot set up the web view: " + hresult_text(configured));
    return;
  }
  add_script(0);
}

HRESULT WebView2View::configure() {
  HRESULT result = controller_->get_CoreWebView2(view_.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  if (!view_) return E_POINTER;

  // Fully transparent where the page paints nothing, so the desktop shows around the card.
  ComPtr<ICoreWebView2Controller2> controller2;
  result = controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                       reinterpret_cast<void**>(controller2.GetAddressOf()));
  if (FAILED(result)) return result;
  result = controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  if (FAILED(result)) return result;
  // The page lays out in the window's logical size at every text size (config/window_scale.hpp).
  result = take_over_scale(controller_.Get(), window_.dpi());
  if (FAILED(result)) return result;
  result = refuse_external_drops(controller_.Get());
  if (FAILED(result)) return result;
  fit_to_window();

  ComPtr<ICoreWebView2Settings> settings;
  result = view_->get_Settings(settings.GetAddressOf());
  if (FAILED(result)) return result;
  if (!settings) return E_POINTER;
  result = switch_off_browser_features(settings.Get());
  if (FAILED(result)) return result;
  return subscribe();
}

HRESULT WebView2View::switch_off_browser_features(ICoreWebView2Settings* settings) {
  // What a browser adds and a widget must not have; the bridge's own channel stays on.
  for (const HRESULT result :
       {settings->put_AreDefaultContextMenusEnabled(FALSE), settings->put_AreDevToolsEnabled(FALSE),
        settings->put_IsStatusBarEnabled(FALSE), settings->put_IsZoomControlEnabled(FALSE),
        settings->put_AreHostObjectsAllowed(FALSE), settings->put_IsWebMessageEnabled(TRUE),
        // The runtime's error page is an opaque box; a page that fails is reported instead.
        settings->put_IsBuiltInErrorPageEnabled(FALSE)}) {
    if (FAILED(result)) return result;
  }
  // Newer settings, present in every runtime this SDK targets; an older runtime keeps its
  // defaults for these rather than refusing to show the widget.
  ComPtr<ICoreWebView2Settings3> settings3;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                         reinterpret_cast<void**>(settings3.GetAddressOf())))) {
    // F5, Ctrl+R, Ctrl+P, Ctrl+F, the zoom keys and the other browser shortcuts.
    if (const HRESULT r = settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE); FAILED(r))
      return r;
  }
  ComPtr<ICoreWebView2Settings4> settings4;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4,
                                         reinterpret_cast<void**>(settings4.GetAddressOf())))) {
    if (const HRESULT r = settings4->put_IsPasswordAutosaveEnabled(FALSE); FAILED(r)) return r;
    if (const HRESULT r = settings4->put_IsGeneralAutofillEnabled(FALSE); FAILED(r)) return r;
  }
  ComPtr<ICoreWebView2Settings5> settings5;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                         reinterpret_cast<void**>(settings5.GetAddressOf())))) {
    if (const HRESULT r = settings5->put_IsPinchZoomEnabled(FALSE); FAILED(r)) return r;
  }
  ComPtr<ICoreWebView2Settings6> settings6;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings6,
                                         reinterpret_cast<void**>(settings6.GetAddressOf())))) {
    if (const HRESULT r = settings6->put_IsSwipeNavigationEnabled(FALSE); FAILED(r)) return r;
  }
  return S_OK;
}

HRESULT WebView2View::subscribe() {
  const auto navigation = guarded(
      [](WebView2View& view, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return view.on_navigation_starting(args);
      });
  // Top-level and frame navigations alike: nothing outside the own origin is loaded.
  HRESULT result = add_handler<IID_ICoreWebView2NavigationStartingEventHandler>(
      view_.Get(), &ICoreWebView2::add_NavigationStarting, navigation);
  if (FAILED(result)) return result;
  result = add_handler<IID_ICoreWebView2NavigationStartingEventHandler>(
      view_.Get(), &ICoreWebView2::add_FrameNavigationStarting, navigation);
  if (FAILED(result)) return result;

  result = add_handler<IID_ICoreWebView2NavigationCompletedEventHandler>(
      view_.Get(), &ICoreWebView2::add_NavigationCompleted,
      guarded(
          [](WebView2View& view, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            return view.on_navigation_completed(args);
          }));
  if (FAILED(result)) return result;

  // One window only: no page opens another.
  result = add_handler<IID_ICoreWebView2NewWindowRequestedEventHandler>(
      view_.Get(), &ICoreWebView2::add_NewWindowRequested,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args ? args->put_Handled(TRUE) : E_POINTER;
      });
  if (FAILED(result)) return result;

  result = add_handler<IID_ICoreWebView2WebResourceRequestedEventHandler>(
      view_.Get(), &ICoreWebView2::add_WebResourceRequested,
      guarded(
          [](WebView2View& view, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return view.on_resource_requested(args);
          }));
  if (FAILED(result)) return result;
  const std::wstring filter = widen(bridge::own_origin) + L"/*";
  result = filter_own_requests(view_.Get(), filter);
  if (FAILED(result)) return result;

  result = add_handler<IID_ICoreWebView2WebMessageReceivedEventHandler>(
      view_.Get(), &ICoreWebView2::add_WebMessageReceived,
      guarded(
          [](WebView2View& view, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return view.on_message(args);
          }));
  if (FAILED(result)) return result;

  return add_handler<IID_ICoreWebView2ProcessFailedEventHandler>(
      view_.Get(), &ICoreWebView2::add_ProcessFailed,
      guarded([](WebView2View& view, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        return view.on_process_failed(args);
      }));
}

// The scripts go in one after another, each once the previous one is in, and the page is loaded
// only when all are: its first document must already have the bridge.
void WebView2View::add_script(std::size_t index) {
  const auto& scripts = setup_.session.scripts();
  if (index == scripts.size()) {
    step_ = Step::page;
    if (const HRESULT result = view_->Navigate(widen(bridge::own_page).c_str()); FAILED(result)) {
      fail(lifecycle::ViewProblem::page_not_loaded,
           "cannot load the page: " + hresult_text(result));
    }
    return;
  }
  step_ = Step::scripts;
  const HRESULT result = view_->AddScriptToExecuteOnDocumentCreated(
      widen(scripts[index]).c_str(),
      Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::
          make(guarded([index](WebView2View& view, HRESULT done, LPCWSTR) {
            if (FAILED(done)) {
              view.fail(lifecycle::ViewProblem::other,
                        "cannot add the bridge script: " + hresult_text(done));
            } else {
              view.add_script(index + 1);
            }
            return S_OK;
          })).Get());
  if (FAILED(result)) {
    fail(lifecycle::ViewProblem::other, "cannot add the bridge script: " + hresult_text(result));
  }
}

void WebView2View::fail(lifecycle::ViewProblem problem, std::string detail) {
  if (closing_) {
    note("ignored while closing: " + detail);
    return;
  }
  if (failing_) return;
  failing_ = true;
  ++generation_;  // whatever the old objects still report is ignored
  kill_view_timers(window_.handle());
  ViewFailure failure{problem, page_loaded_, narrow(profile_folder_), std::move(detail),
                      policy_.settings().start_deadline_ms};
  // This may run inside the runtime's callback of the very object that is to be closed.
  window_.post([self = std::weak_ptr<WebView2View*>(self_), failure = std::move(failure)] {
    const auto alive = self.lock();
    if (alive && *alive) (*alive)->finish_failure(failure);
  });
}

void WebView2View::finish_failure(ViewFailure failure) {
  close_view();
  // During the exit, or once the session ends, a failing view is the system taking it away
  // (an aborted completion, for one): there is nothing to tell.
  if (closing_ || policy_.ending()) {
    note("ignored while ending: " + failure.detail);
    return;
  }
  note((failure.after_start ? "the web view failed: " : "start-up failed: ") + failure.detail);
  if (failed_) failed_(std::move(failure));
}

void WebView2View::shut_down() {
  if (closing_) return;
  closing_ = true;
  ++generation_;  // completions still on their way (E_ABORT, most of them) are ignored
  kill_view_timers(window_.handle());
  if (!controller_ && !environment_) return;
  note("closing the web view");
  if (controller_) controller_->Close();
  view_.Reset();
  controller_.Reset();
  // The browser writes the page's local storage as it ends: wait for that before the process
  // ends, within reason.
  if (browser_exit_) {
    const bool ended =
        pump_messages_until([this] { return browser_exit_->exited(); }, browser_exit_wait_ms_);
    note(ended ? "the browser process has ended" : "the browser process did not end in time");
  }
  browser_exit_.reset();
  environment_.Reset();
}

void WebView2View::fit_to_window() {
  if (!controller_) return;
  RECT bounds{};
  if (GetClientRect(window_.handle(), &bounds)) controller_->put_Bounds(bounds);
}

void WebView2View::close_view() {
  if (controller_) controller_->Close();
  view_.Reset();
  controller_.Reset();
  environment_.Reset();
  browser_exit_.reset();
  awaiting_browser_exit_ = false;
}

HRESULT WebView2View::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args || !environment_) return E_POINTER;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  HRESULT result = args->get_Request(request.GetAddressOf());
  if (FAILED(result) || !request) return FAILED(result) ? result : E_POINTER;
  CoString uri;
  if (FAILED(result = request->get_Uri(uri.out()))) return result;

  ComPtr<ICoreWebView2WebResourceResponse> response;
  auto file = setup_.session.serve(narrow(uri.view()));
  if (!file.ok()) {
    // Not a page file (or not the own origin, which the filter should have kept out).
    result = environment_->CreateWebResourceResponse(
        nullptr, 404, L"Not Found", L"Content-Type: text/plain", response.GetAddressOf());
  } else {
    const bridge::PageFile& page_file = file.value();
    ComPtr<IStream> content;
    content.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(page_file.bytes.data()),
                                     static_cast<UINT>(page_file.bytes.size())));
    if (!content) return E_OUTOFMEMORY;
    std::wstring headers = L"Content-Type: " + widen(page_file.content_type);
    if (!page_file.content_security_policy.empty()) {
      headers += L"\r\nContent-Security-Policy: " + widen(page_file.content_security_policy);
    }
    result = environment_->CreateWebResourceResponse(content.Get(), 200, L"OK", headers.c_str(),
                                                     response.GetAddressOf());
  }
  if (FAILED(result)) return result;
  return args->put_Response(response.Get());
}

HRESULT WebView2View::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  if (!args) return E_POINTER;
  CoString uri;
  const HRESULT result = args->get_Uri(uri.out());
  // An address that cannot be read is not known to be the page's.
  if (FAILED(result) || !bridge::Session::allows(narrow(uri.view()))) return args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT WebView2View::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!args) return E_POINTER;
  policy_.page_responded();  // its script runs
  // This event carries the top document's messages only (a frame's go to that frame's own
  // event, which nothing here listens to).
  CoString source, posted;
  const std::string sender = SUCCEEDED(args->get_Source(source.out())) ? narrow(source.view()) : "";
  std::optional<std::string> text;
  if (SUCCEEDED(args->TryGetWebMessageAsString(posted.out()))) text = narrow(posted.view());
  setup_.session.receive(
      {text ? std::optional<std::string_view>(*text) : std::nullopt, sender, true},
      [self = std::weak_ptr<WebView2View*>(self_),
       generation = generation_](bridge::PageAnswer answer) {
        // On the window's thread. An answer with no call number has no promise to settle, and a
        // view recreated since has a new page that never asked.
        const auto alive = self.lock();
        if (!answer.id || !alive || !*alive) return;
        WebView2View& view = **alive;
        if (view.generation_ != generation || !view.view_) return;
        view.view_->PostWebMessageAsString(widen(answer.as_message()).c_str());
      });
  return S_OK;
}

HRESULT WebView2View::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  if (!args) return E_POINTER;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (const HRESULT result = args->get_ProcessFailedKind(&kind); FAILED(result)) return result;
  std::string text = std::string("process failed: ") + kind_name(kind);
  ComPtr<ICoreWebView2ProcessFailedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                     reinterpret_cast<void**>(args2.GetAddressOf())))) {
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    int exit_code = 0;
    if (SUCCEEDED(args2->get_Reason(&reason))) {
      const char* name = reason_name(reason);
      text += ", reason " + (name ? std::string(name) : std::to_string(static_cast<int>(reason)));
    }
    if (SUCCEEDED(args2->get_ExitCode(&exit_code)))
      text += ", exit code " + std::to_string(exit_code);
  }
  note(text);
  // Nothing is closed or made inside the runtime's own event: the window thread does it next.
  window_.post([self = std::weak_ptr<WebView2View*>(self_), generation = generation_, kind] {
    const auto alive = self.lock();
    if (alive && *alive && (*alive)->generation_ == generation) (*alive)->recover(kind);
  });
  return S_OK;
}

void WebView2View::recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (closing_ || failing_) return;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      switch (policy_.browser_lost()) {
        case lifecycle::BrowserLoss::ignore:
          note("the session is ending: the view is not replaced");
          return;
        case lifecycle::BrowserLoss::give_up:
          fail(lifecycle::ViewProblem::browser_keeps_failing,
               "the web view's browser process failed " +
                   std::to_string(policy_.settings().max_recreations + 1) +
                   " times in a short time");
          return;
        case lifecycle::BrowserLoss::recreate:
          break;
      }
      // The old browser still holds the profile until it has gone: wait for its end (or a
      // while), then make a new view in the same window and profile.
      begin_creation();
      step_ = Step::lost_browser;
      if (controller_) controller_->Close();
      view_.Reset();
      controller_.Reset();
      awaiting_browser_exit_ = true;
      if (browser_exit_ && browser_exit_->exited()) {
        note("the lost browser process has ended; making a new view");
        replace_lost_browser();
        return;
      }
      note("waiting for the lost browser process to end");
      SetTimer(window_.handle(), browser_exit_timer, static_cast<UINT>(browser_exit_wait_ms_),
               nullptr);
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The page keeps all of its state in local storage; bring it back.
      reload_page(policy_.page_exited(), "reloading the page");
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
      // Reported again while it lasts; a short stall passes by itself.
      const auto answer = policy_.page_unresponsive();
      if (answer == lifecycle::PageLoss::wait) {
        probe_page();
        return;
      }
      reload_page(answer, "the page has not responded for " +
                              std::to_string(policy_.settings().unresponsive_reload_after_ms) +
                              " ms: reloading it");
      return;
    }
    default:
      // Frames (which the page never has) and helper processes: the runtime restarts those.
      return;
  }
}

void WebView2View::reload_page(lifecycle::PageLoss answer, const std::string& why) {
  switch (answer) {
    case lifecycle::PageLoss::wait:
      return;
    case lifecycle::PageLoss::ignore:
      note("the session is ending: the page is not reloaded");
      return;
    case lifecycle::PageLoss::give_up:
      fail(lifecycle::ViewProblem::page_keeps_failing,
           "the page crashed or hung " + std::to_string(policy_.settings().max_reloads + 1) +
               " times in a short time");
      return;
    case lifecycle::PageLoss::reload:
      if (!view_) return;
      note(why);
      probe_pending_ = false;
      view_->Reload();
      return;
  }
}

// A stalled page that runs a script again has come back: the stall is over, and the next report
// is a new one.
void WebView2View::probe_page() {
  if (probe_pending_ || !view_) return;
  const HRESULT sent = view_->ExecuteScript(
      L"0",
      Callback<ICoreWebView2ExecuteScriptCompletedHandler,
               IID_ICoreWebView2ExecuteScriptCompletedHandler>::make(guarded([](WebView2View& view,
                                                                                HRESULT done,
                                                                                LPCWSTR) {
        if (!view.probe_pending_) return S_OK;
        view.probe_pending_ = false;
        if (SUCCEEDED(done)) {
          view.note("the page answers again");
          view.policy_.page_responded();
        }
        return S_OK;
      })).Get());
  probe_pending_ = SUCCEEDED(sent);
}

void WebView2View::replace_lost_browser() {
  KillTimer(window_.handle(), browser_exit_timer);
  awaiting_browser_exit_ = false;
  close_view();
  create_environment();
}

HRESULT WebView2View::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (!args) return E_POINTER;
  BOOL success = FALSE;
  if (const HRESULT result = args->get_IsSuccess(&success); FAILED(result)) return result;
  if (success) {
    policy_.page_responded();
    if (!view_ready_) {
      view_ready_ = true;
      KillTimer(window_.handle(), deadline_timer);
      note(page_loaded_ ? "the new view's page has loaded" : "the page has loaded");
      page_loaded_ = true;
      if (show_held_) {
        show_held_ = false;
        window_.show();
      }
    }
    return S_OK;
  }
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  // A navigation away that was cancelled is the policy at work, not the page failing.
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
  const std::string text =
      "the page did not load: web error status " + std::to_string(static_cast<int>(status));
  if (view_ready_) {
    note(text);
    return S_OK;
  }
  fail(lifecycle::ViewProblem::page_not_loaded, text);
  return S_OK;
}

}  // namespace zentick::platform::windows::webview2
