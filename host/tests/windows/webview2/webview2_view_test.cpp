#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/host_commands.hpp"
#include "bridge/router.hpp"
#include "bridge/session.hpp"
#include "config/capability.hpp"
#include "config/identity.hpp"
#include "platform/windows/bcrypt_sha256.hpp"
#include "platform/windows/webview2/environment_options.hpp"
#include "platform/windows/webview2/runtime_version.hpp"
#include "platform/windows/webview2/web_view_factory.hpp"
#include "platform/windows/webview2/webview2_view.hpp"
#include "platform/windows/win32_event_loop.hpp"
#include "platform/windows/win32_text.hpp"
#include "support/compressed_assets.hpp"
#include "webview2_double.hpp"

namespace zentick::platform::windows::webview2 {
namespace {

namespace fake = testing::webview2_double;

// A page set without "/index.html", so that a path with no entry has no fallback either.
struct PageFiles {
  testing::CompressedAssets files;
  config::EmbeddedAssets set;

  PageFiles() {
    files.add("/page.html", "<!doctype html><p>page</p>");
    files.add("/main.js", "console.log('main');");
    set.assets = files.assets();
    set.bridge_core = "window.core = '__ZENTICK_TOKEN__';";
    set.bridge_plugins = "window.plugins = true;";
  }
};

void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Runs the thread's messages (timers among them) until `done`, for at most 10 s.
bool pump_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    pump_messages();
  }
  return true;
}

// The view in a real widget window, its runtime the double, its page the session's with a small
// router: `ntp_offset` answers 42 from another thread, the window commands find no window.
class WebView2ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display for Wine";
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
    // Quick waits, and a clock the test moves.
    recovery_.clock = [this] { return now_; };
    recovery_.settings.retry_delays_ms = {1, 2};
    recovery_.settings.browser_exit_wait_ms = 100;
    auto created = Win32Window::create(config::main_window, {});
    ASSERT_TRUE(created.ok()) << created.error();
    window_ = std::move(created).value();
    bridge::add_host_commands(
        router_, {
                     .exit =
                         [this](int status) {
                           if (exit_) exit_(status);
                         },
                     .calling_window = [] { return static_cast<Window*>(nullptr); },
                     .ntp_offset =
                         [this](bridge::Reply reply) {
                           ++ntp_calls_;
                           workers_.emplace_back([reply] { reply(bridge::Answer::success(42)); });
                         },
                 });
    session_.emplace(bridge::Session::Parts{
        .router = router_,
        .capability = config::main_capability(),
        .window_label = "main",
        .assets = page_.set,
        .sha256 = bcrypt_sha256,
        .post = [this](std::function<void()> task) { window_->post(std::move(task)); },
    });
  }

  void TearDown() override {
    view_.reset();
    if (told_view_) told_view_->reset();
    for (auto& worker : workers_) worker.join();
    // No test closed, let go of or replaced a runtime object inside one of its handlers.
    EXPECT_EQ(runtime_.watch.violations, std::vector<std::string>{});
  }

  WebViewSetup setup() {
    WebViewSetup made{context_, *session_, profile_, profile_ / "cache"};
    made.log = [this](std::string_view line) { log_.emplace_back(line); };
    return made;
  }

  // Whether the view's log holds `line` (a part of one of its lines).
  bool logged(std::string_view line) const {
    for (const auto& said : log_) {
      if (said.find(line) != std::string::npos) return true;
    }
    return false;
  }

  // Makes the view with the double as its loader (or a loader that fails) and loads the page.
  void open(std::optional<LoaderFailure> loader_fails = std::nullopt) {
    LoaderSource loader = [this, loader_fails]() -> std::variant<LoaderExports, LoaderFailure> {
      if (loader_fails) return *loader_fails;
      return runtime_.exports();
    };
    if (told_view_) {
      // Through the program's factory: the user is told in a (recorded) message box, then the
      // start-up hears of it.
      WebViewSetup made = setup();
      made.log_moved_to = log_moved_to_;
      made.failed = [this](platform::WebViewFailure failure) {
        EXPECT_EQ(told_.size(), heard_.size() + 1) << "the start-up heard before the user";
        heard_.push_back(std::move(failure));
      };
      auto view = make_web_view(
          loader, *window_, made, [this](const std::string& notice) { told_.push_back(notice); },
          recovery_);
      ASSERT_TRUE(view.ok()) << view.error();
      *told_view_ = std::move(view).value();
      (*told_view_)->load_page();
      return;
    }
    auto created = WebView2View::create(
        loader, *window_, setup(), [this](ViewFailure failure) { failures_.push_back(failure); },
        recovery_);
    ASSERT_TRUE(created.ok()) << created.error();
    view_ = std::move(created).value();
    view_->load_page();
  }

  // Opens the view and completes every asynchronous step, as the runtime would.
  void open_to_the_page() {
    open();
    ASSERT_TRUE(failures_.empty()) << failures_.front().detail;
    complete_creation();
  }
  // Opens the view and completes every step up to the page's navigation, which is left pending.
  void open_to_the_navigation() {
    open();
    ASSERT_EQ(runtime_.finish_environment(), S_OK);
    ASSERT_EQ(runtime_.finish_controller(), S_OK);
    ASSERT_EQ(runtime_.finish_script(0), S_OK);
    ASSERT_EQ(runtime_.finish_script(1), S_OK);
  }
  // The runtime reports a failed process of the current view; the window thread then runs.
  void fail_process(
      COREWEBVIEW2_PROCESS_FAILED_KIND kind,
      COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
      int exit_code = -1073741819) {
    auto args = fake::make<fake::ProcessFailedArgs>(kind, reason, exit_code);
    ASSERT_EQ(runtime_.view().process_failed->Invoke(&runtime_.view(), args.Get()), S_OK);
    pump_messages();
  }
  void complete_creation() {
    ASSERT_EQ(runtime_.finish_environment(), S_OK);
    ASSERT_EQ(runtime_.finish_controller(), S_OK);
    ASSERT_EQ(runtime_.finish_script(0), S_OK);
    ASSERT_EQ(runtime_.finish_script(1), S_OK);
    ASSERT_EQ(runtime_.finish_navigation(), S_OK);
    ASSERT_TRUE(failures_.empty()) << failures_.front().detail;
  }

  fake::Runtime runtime_;
  WebView2View::Recovery recovery_;
  std::int64_t now_ = 1'000'000;
  std::function<void(int)> exit_;
  PageFiles page_;
  config::Context context_{config::identity, config::main_window, config::main_capability(),
                           page_.set};
  std::atomic<int> ntp_calls_{0};
  std::vector<std::thread> workers_;
  bridge::Router router_;
  std::optional<bridge::Session> session_;
  std::filesystem::path profile_ = LR"(C:\users\tester\AppData\Local\com.zentick.desktop-clock)";
  std::unique_ptr<Win32Window> window_;
  std::unique_ptr<WebView2View> view_;
  std::vector<ViewFailure> failures_;
  std::vector<std::string> log_;
  // Set, open() makes the view through make_web_view, with a message box that records.
  std::optional<std::unique_ptr<WebView>> told_view_;
  std::optional<std::filesystem::path> log_moved_to_;
  std::vector<std::string> told_;                // the message boxes' texts
  std::vector<platform::WebViewFailure> heard_;  // what the start-up heard
};

TEST_F(WebView2ViewTest, BuildsTheViewStepByStepAsEachAsynchronousCallCompletes) {
  open();
  // The environment: the profile folder, asked from the window thread in its STA, with the own
  // scheme registered as a secure scheme with an authority that its own origin may request.
  ASSERT_EQ(runtime_.requests.size(), 1u);
  EXPECT_EQ(runtime_.last().user_data_folder, profile_.wstring());
  const auto& options = runtime_.last().options;
  ASSERT_TRUE(options.given);
  EXPECT_FALSE(options.target_version.empty()) << "the loader needs the SDK's target version";
  const std::vector<fake::SchemeRegistration> schemes{{L"zentick", TRUE, TRUE, {L"zentick://app"}}};
  EXPECT_EQ(options.schemes, schemes);
  EXPECT_EQ(runtime_.last().apartment, "STA");
  EXPECT_EQ(runtime_.last().thread, GetCurrentThreadId());
  EXPECT_FALSE(runtime_.environment().parent) << "a controller before the environment exists";

  ASSERT_EQ(runtime_.finish_environment(), S_OK);
  EXPECT_EQ(runtime_.environment().parent, window_->handle());
  EXPECT_FALSE(runtime_.controller().background) << "configured before the controller exists";

  ASSERT_EQ(runtime_.finish_controller(), S_OK);
  auto& controller = runtime_.controller();
  auto& view = runtime_.view();
  ASSERT_TRUE(controller.background);
  EXPECT_EQ(controller.background->A, 0) << "the background must be fully transparent";
  RECT client{};
  GetClientRect(window_->handle(), &client);
  ASSERT_TRUE(controller.bounds);
  EXPECT_TRUE(EqualRect(&*controller.bounds, &client));
  // Every request of the own origin comes to the handler, its workers' too.
  EXPECT_TRUE(view.filters.empty()) << "the older filter, where the newer one exists";
  ASSERT_EQ(view.source_kind_filters.size(), 1u);
  EXPECT_EQ(view.source_kind_filters[0].uri, L"zentick://app/*");
  EXPECT_EQ(view.source_kind_filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_EQ(view.source_kind_filters[0].kinds, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  // The page is scaled by the monitor's DPI alone, which the view then leaves alone; nothing
  // dragged in from other programs is opened.
  EXPECT_EQ(controller.detects_monitor_scale, std::optional<BOOL>(FALSE));
  EXPECT_EQ(controller.rasterization_scale, std::optional<double>(window_->dpi() / 96.0));
  EXPECT_EQ(controller.external_drop, std::optional<BOOL>(FALSE));
  EXPECT_TRUE(view.navigation_starting && view.frame_navigation_starting &&
              view.new_window_requested && view.resource_requested && view.message_received &&
              view.process_failed);

  // What a browser adds and a widget must not have, switched off; the bridge's channel on.
  const std::map<std::string, BOOL> settings{
      {"AreDefaultContextMenusEnabled", FALSE},
      {"AreDevToolsEnabled", FALSE},
      {"IsStatusBarEnabled", FALSE},
      {"IsZoomControlEnabled", FALSE},
      {"AreHostObjectsAllowed", FALSE},
      {"IsWebMessageEnabled", TRUE},
      {"AreBrowserAcceleratorKeysEnabled", FALSE},
      {"IsPasswordAutosaveEnabled", FALSE},
      {"IsGeneralAutofillEnabled", FALSE},
      {"IsPinchZoomEnabled", FALSE},
      {"IsSwipeNavigationEnabled", FALSE},
      {"IsBuiltInErrorPageEnabled", FALSE},
  };
  EXPECT_EQ(view.settings->values, settings);

  // The session's scripts one at a time, unchanged and in order; the page only after both.
  const auto& scripts = session_->scripts();
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(narrow(view.scripts[0]), scripts[0]);
  EXPECT_TRUE(view.navigations.empty());
  ASSERT_EQ(runtime_.finish_script(0), S_OK);
  ASSERT_EQ(view.scripts.size(), 2u);
  EXPECT_EQ(narrow(view.scripts[1]), scripts[1]);
  EXPECT_TRUE(view.navigations.empty()) << "the page loaded before the bridge was in";
  ASSERT_EQ(runtime_.finish_script(1), S_OK);
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{L"zentick://app/index.html"});
  EXPECT_TRUE(failures_.empty());

  // The window keeps no redirection surface: the view's transparent pixels show the desktop.
  EXPECT_TRUE(GetWindowLongPtrW(window_->handle(), GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP);
  // A moved window tells the view (its popups and the like follow).
  const int moves = controller.parent_moves;
  SetWindowPos(window_->handle(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GT(controller.parent_moves, moves);

  // The focus of the window is the page's.
  const std::size_t focus_moves = controller.focus_moves.size();
  SendMessageW(window_->handle(), WM_SETFOCUS, 0, 0);
  ASSERT_EQ(controller.focus_moves.size(), focus_moves + 1);
  EXPECT_EQ(controller.focus_moves.back(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  // And so is the focus of an activation, which may have gone straight to the view's child
  // window without this one hearing WM_SETFOCUS.
  const struct {
    WORD state;
    std::size_t moves;
  } activations[] = {{WA_ACTIVE, 1}, {WA_CLICKACTIVE, 1}, {WA_INACTIVE, 0}};
  for (const auto& a : activations) {
    SCOPED_TRACE(a.state);
    const std::size_t before = controller.focus_moves.size();
    SendMessageW(window_->handle(), WM_ACTIVATE, MAKEWPARAM(a.state, 0), 0);
    ASSERT_EQ(controller.focus_moves.size(), before + a.moves);
    if (a.moves) {
      EXPECT_EQ(controller.focus_moves.back(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }

  // The bounds follow the window: a resize, and a DPI change to 150 %.
  SetWindowPos(window_->handle(), nullptr, 0, 0, 500, 200, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(controller.bounds->right, 500);
  EXPECT_EQ(controller.bounds->bottom, 200);
  RECT suggested{10, 10, 10 + 690, 10 + 291};
  SendMessageW(window_->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(controller.bounds->right - controller.bounds->left, 690);
  EXPECT_EQ(controller.bounds->bottom - controller.bounds->top, 291);
  EXPECT_EQ(controller.rasterization_scale, std::optional<double>(1.5));
}

TEST_F(WebView2ViewTest, AnOlderRuntimeKeepsItsOwnScaleAndTheDocumentsFilter) {
  open();
  ASSERT_EQ(runtime_.finish_environment(), S_OK);
  auto& controller = runtime_.controller();
  auto& view = runtime_.view();
  controller.missing = {IID_ICoreWebView2Controller3, IID_ICoreWebView2Controller4};
  view.missing = {IID_ICoreWebView2_22};
  ASSERT_EQ(runtime_.finish_controller(), S_OK);
  ASSERT_EQ(runtime_.finish_script(0), S_OK);
  ASSERT_EQ(runtime_.finish_script(1), S_OK);
  ASSERT_EQ(runtime_.finish_navigation(), S_OK);
  EXPECT_TRUE(failures_.empty()) << failures_.front().detail;
  EXPECT_TRUE(view.source_kind_filters.empty());
  ASSERT_EQ(view.filters.size(), 1u);
  EXPECT_EQ(view.filters[0].first, L"zentick://app/*");
  EXPECT_EQ(view.filters[0].second, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_FALSE(controller.detects_monitor_scale);
  EXPECT_FALSE(controller.rasterization_scale);
  EXPECT_FALSE(controller.external_drop);
  // A DPI change still resizes the view, through its bounds alone.
  RECT suggested{10, 10, 10 + 690, 10 + 291};
  SendMessageW(window_->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_FALSE(controller.rasterization_scale);
  ASSERT_TRUE(controller.bounds);
  EXPECT_EQ(controller.bounds->right - controller.bounds->left, 690);
}

TEST_F(WebView2ViewTest, ShowsAndPlacesTheViewAgainOnResumeFromSleepOnly) {
  open_to_the_page();
  auto& controller = runtime_.controller();
  RECT client{};
  GetClientRect(window_->handle(), &client);
  const struct {
    const char* name;
    WPARAM event;
    std::vector<std::string> placements;
  } cases[] = {
      {"suspend", PBT_APMSUSPEND, {}},
      {"resume, automatic", PBT_APMRESUMEAUTOMATIC, {"visible 0", "visible 1", "bounds"}},
      {"resume by the user, after the automatic one", PBT_APMRESUMESUSPEND, {}},
      {"power source changed", PBT_APMPOWERSTATUSCHANGE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller.placements.clear();
    controller.bounds.reset();
    SendMessageW(window_->handle(), WM_POWERBROADCAST, c.event, 0);
    EXPECT_EQ(controller.placements, c.placements);
    if (!c.placements.empty()) {
      ASSERT_TRUE(controller.bounds);
      EXPECT_TRUE(EqualRect(&*controller.bounds, &client));
    }
  }
}

// Each failure of the creation names its cause, for the notice the user gets: a missing runtime
// whether the loader fails or its answer does, a profile folder that cannot be written (with the
// folder), and anything else with its error.
TEST_F(WebView2ViewTest, ReportsAMissingRuntimeWhetherTheLoaderFailsOrItsAnswerDoes) {
  using enum lifecycle::ViewProblem;
  struct Case {
    const char* name;
    bool loader_missing;  // WebView2Loader.dll could not be loaded
    HRESULT at_once;      // what the export returns
    HRESULT completion;   // what its handler is given (when it returned S_OK)
    lifecycle::ViewProblem problem;
  };
  const Case cases[] = {
      {"no loader DLL", true, S_OK, S_OK, runtime_missing},
      {"no runtime, answered at once", false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK,
       runtime_missing},
      {"no runtime, answered later", false, S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       runtime_missing},
      {"profile folder refused", false, S_OK, E_ACCESSDENIED, folder_not_writable},
      {"profile folder refused at once", false, E_ACCESSDENIED, S_OK, folder_not_writable},
      {"a write-protected drive", false, S_OK, HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT),
       folder_not_writable},
      {"a full disk", false, S_OK, HRESULT_FROM_WIN32(ERROR_DISK_FULL), folder_not_writable},
      {"export refused", false, E_INVALIDARG, S_OK, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failures_.clear();
    runtime_.requests.clear();
    runtime_.create_result = c.at_once;
    open(c.loader_missing ? std::optional<LoaderFailure>({true, "cannot load WebView2Loader.dll"})
                          : std::nullopt);
    pump_messages();
    if (failures_.empty()) {
      ASSERT_EQ(runtime_.requests.size(), 1u);
      ASSERT_EQ(runtime_.finish_environment(c.completion), S_OK);
      EXPECT_TRUE(failures_.empty()) << "told inside the runtime's callback";
      pump_messages();
    }
    ASSERT_EQ(failures_.size(), 1u);
    const ViewFailure& failure = failures_.front();
    EXPECT_EQ(failure.problem, c.problem) << failure.detail;
    EXPECT_FALSE(failure.after_start);
    EXPECT_EQ(failure.folder, narrow(profile_.wstring()));
    if (!c.loader_missing) {
      EXPECT_NE(failure.detail.find(hresult_text(c.at_once == S_OK ? c.completion : c.at_once)),
                std::string::npos)
          << failure.detail;
    }
    EXPECT_TRUE(runtime_.requests.empty() || !runtime_.environment().parent)
        << "went on after the failure";
    EXPECT_TRUE(logged("start-up failed: " + failure.detail));
  }
}

TEST_F(WebView2ViewTest, EntersTheSingleThreadedApartmentOrRefusesAThreadThatCannot) {
  struct Case {
    const char* name;
    std::optional<DWORD> thread_already;  // the COM init the thread made before the view
    bool opens;
  };
  const Case cases[] = {
      {"thread without COM", std::nullopt, true},
      {"thread already in an STA", COINIT_APARTMENTTHREADED, true},
      {"thread in the MTA", COINIT_MULTITHREADED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each on a fresh thread, which creates its own window as the program's window thread does.
    std::optional<std::string> failure;
    std::string seen;
    std::size_t requests = 0;
    std::thread([&] {
      if (c.thread_already) CoInitializeEx(nullptr, *c.thread_already);
      auto created = Win32Window::create(config::main_window, {});
      auto window = std::move(created).value();
      fake::Runtime runtime;
      {
        auto view = WebView2View::create(
            [&runtime]() -> std::variant<LoaderExports, LoaderFailure> {
              return runtime.exports();
            },
            *window, setup(), [](ViewFailure) {});
        if (view.ok()) {
          view.value()->load_page();
        } else {
          failure = view.error();
        }
        requests = runtime.requests.size();
        if (requests) seen = runtime.last().apartment;
      }
      window.reset();
      if (c.thread_already) CoUninitialize();
    }).join();
    if (c.opens) {
      EXPECT_EQ(failure, std::nullopt);
      ASSERT_EQ(requests, 1u);
      EXPECT_EQ(seen, "STA");
    } else {
      ASSERT_TRUE(failure);
      EXPECT_NE(failure->find("single-threaded"), std::string::npos) << *failure;
      EXPECT_EQ(requests, 0u) << "the runtime was asked from the wrong apartment";
    }
  }
}

TEST_F(WebView2ViewTest, ServesThePageFilesAtItsOwnOriginAndNothingElse) {
  open_to_the_page();
  const std::string& csp = session_->content_security_policy();
  ASSERT_FALSE(csp.empty());
  struct Case {
    const wchar_t* uri;
    int status;
    std::string type;  // 200 only
    std::string body;
    bool with_csp;
  };
  const Case cases[] = {
      {L"zentick://app/page.html", 200, "text/html", "<!doctype html><p>page</p>", true},
      {L"zentick://app/page?x=1#top", 200, "text/html", "<!doctype html><p>page</p>", true},
      {L"zentick://app/main.js", 200, "text/javascript", "console.log('main');", false},
      {L"zentick://app/missing.js", 404, "", "", false},
      {L"zentick://app/", 404, "", "", false},  // this set has no index.html to fall back on
      // Look-alikes of the origin are not it.
      {L"zentick://app.evil.test/main.js", 404, "", "", false},
      {L"zentick://app:8443/main.js", 404, "", "", false},
      {L"zentick://user@app/main.js", 404, "", "", false},
      {L"https://app/main.js", 404, "", "", false},
      {L"zentick://ap/main.js", 404, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.uri));
    auto args = fake::make<fake::ResourceArgs>(c.uri, L"GET");
    ASSERT_EQ(runtime_.view().resource_requested->Invoke(&runtime_.view(), args.Get()), S_OK);
    ASSERT_TRUE(args->answered()) << "left to the network";
    const fake::Response& response = *args->answered();
    EXPECT_EQ(response.status, c.status);
    const std::string headers = narrow(response.headers);
    if (c.status == 200) {
      ASSERT_TRUE(response.body);
      EXPECT_EQ(*response.body, c.body);
      EXPECT_NE(headers.find("Content-Type: " + c.type), std::string::npos) << headers;
    } else {
      EXPECT_FALSE(response.body) << *response.body;
    }
    const bool has_csp = headers.find("Content-Security-Policy") != std::string::npos;
    EXPECT_EQ(has_csp, c.with_csp) << headers;
    if (c.with_csp) {
      EXPECT_NE(headers.find("Content-Security-Policy: " + csp), std::string::npos) << headers;
    }
  }
}

TEST_F(WebView2ViewTest, CancelsEveryNavigationAndWindowOutsideTheOrigin) {
  open_to_the_page();
  struct Case {
    const wchar_t* uri;
    bool cancelled;
  };
  const Case cases[] = {
      {L"zentick://app/index.html", false},
      {L"zentick://app/", false},
      {L"zentick://app", false},
      {L"https://evil.test/", true},
      {L"zentick://app.evil.test/index.html", true},
      {L"zentick://app:444/index.html", true},
      {L"https://app/index.html", true},
      {L"about:blank", true},
      {L"data:text/html,<p>x</p>", true},
      {L"file:///C:/windows/win.ini", true},
  };
  auto& view = runtime_.view();
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.uri));
    for (auto* handler : {view.navigation_starting.Get(), view.frame_navigation_starting.Get()}) {
      auto args = fake::make<fake::NavigationArgs>(c.uri);
      ASSERT_EQ(handler->Invoke(&view, args.Get()), S_OK);
      EXPECT_EQ(args->cancel, c.cancelled ? TRUE : FALSE)
          << (handler == view.navigation_starting.Get() ? "top level" : "frame");
    }
    // One window only, whatever it would show.
    auto window = fake::make<fake::NewWindowArgs>(c.uri);
    ASSERT_EQ(view.new_window_requested->Invoke(&view, window.Get()), S_OK);
    EXPECT_EQ(window->handled, TRUE);
  }
}

TEST_F(WebView2ViewTest, HandsEveryMessageToTheSessionAndAnswersOnTheWindowThread) {
  open_to_the_page();
  const std::string good = session_->token();
  const std::wstring page = L"zentick://app/index.html";
  struct Case {
    const char* name;
    std::wstring source;
    std::optional<std::string> text;  // none: not a string
    std::string answer;               // empty: no answer (nothing to address it to)
    int ntp_calls;
  };
  const auto call = [&](int id, const std::string& token, const char* cmd) {
    return R"({"id":)" + std::to_string(id) + R"(,"token":")" + token + R"(","cmd":")" + cmd +
           R"(","args":{}})";
  };
  const Case cases[] = {
      {"own page, a window command", page, call(1, good, "start_drag"),
       R"({"error":"current webview is not a WebviewWindow","id":1,"ok":false})", 0},
      {"own page, an async command answered from a worker", page, call(2, good, "ntp_offset"),
       R"({"id":2,"ok":true,"value":42})", 1},
      {"own page, unknown command", page, call(3, good, "Quit_app"),
       R"({"error":"Command Quit_app not found","id":3,"ok":false})", 0},
      {"own page, plug-in command not granted", page, call(4, good, "plugin:shell|open"),
       R"({"error":"Command plugin:shell|open not allowed by ACL","id":4,"ok":false})", 0},
      {"own page, wrong token", page, call(5, std::string(64, 'a'), "ntp_offset"),
       R"({"error":"message refused","id":5,"ok":false})", 0},
      {"own page, no token", page, R"({"id":6,"cmd":"ntp_offset"})",
       R"({"error":"message refused","id":6,"ok":false})", 0},
      // Refused before the text is read: no call number, so nothing goes back to that document.
      {"foreign page with the token", L"https://evil.test/", call(7, good, "ntp_offset"), "", 0},
      {"look-alike page with the token", L"zentick://app.evil.test/index.html",
       call(8, good, "ntp_offset"), "", 0},
      {"not a string", page, std::nullopt, "", 0},
      // The session runs it (the token is good); its answer has no call to go to.
      {"no call number", page, R"({"token":")" + good + R"(","cmd":"ntp_offset"})", "", 1},
      {"not JSON", page, "ntp_offset", "", 0},
  };
  auto& view = runtime_.view();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.answers.clear();
    ntp_calls_ = 0;
    std::optional<std::wstring> text;
    if (c.text) text = widen(*c.text);
    auto args = fake::make<fake::MessageArgs>(c.source, text);
    ASSERT_EQ(view.message_received->Invoke(&view, args.Get()), S_OK);
    EXPECT_TRUE(view.answers.empty()) << "answered inside the event, not from the window's queue";
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    pump_messages();
    EXPECT_EQ(ntp_calls_, c.ntp_calls);
    if (c.answer.empty()) {
      EXPECT_TRUE(view.answers.empty()) << narrow(view.answers.front().text);
      continue;
    }
    ASSERT_EQ(view.answers.size(), 1u);
    EXPECT_EQ(narrow(view.answers[0].text), c.answer);
    EXPECT_EQ(view.answers[0].thread, GetCurrentThreadId());
  }
}

TEST_F(WebView2ViewTest, RecoversAFailedProcessFromTheWindowThreadNotInsideTheEvent) {
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    int reloads;
    bool recreated;
  };
  const Case cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1, false},
      // One report of a stall is not yet a reason to reload (see the test of a lasting one).
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 0, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 0, true},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 0, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    runtime_.requests.clear();
    open_to_the_page();
    ComPtr<fake::Controller> old_controller = &runtime_.controller();
    ComPtr<fake::View> old_view = &runtime_.view();
    auto args = fake::make<fake::ProcessFailedArgs>(c.kind);
    ASSERT_EQ(old_view->process_failed->Invoke(old_view.Get(), args.Get()), S_OK);
    // Nothing is closed, reloaded or made inside the runtime's event.
    EXPECT_EQ(old_view->reloads, 0);
    EXPECT_FALSE(old_controller->closed);
    EXPECT_EQ(runtime_.requests.size(), 1u);
    pump_messages();
    EXPECT_EQ(old_view->reloads, c.reloads);
    EXPECT_EQ(old_controller->closed, c.recreated);
    ASSERT_EQ(runtime_.requests.size(), c.recreated ? 2u : 1u);
    if (!c.recreated) continue;
    // The new view: same profile, same window, the scripts and the page again.
    EXPECT_EQ(runtime_.last().user_data_folder, profile_.wstring());
    complete_creation();
    EXPECT_EQ(runtime_.environment().parent, window_->handle());
    EXPECT_EQ(runtime_.view().navigations.size(), 1u);
    EXPECT_EQ(runtime_.view().scripts.size(), 2u);
    // The old view's late answer is not posted to the new page.
    auto message = fake::make<fake::MessageArgs>(
        L"zentick://app/index.html", widen(R"({"id":9,"token":"x","cmd":"ntp_offset"})"));
    old_view->message_received->Invoke(old_view.Get(), message.Get());
    pump_messages();
    EXPECT_TRUE(runtime_.view().answers.empty());
    EXPECT_TRUE(old_view->answers.empty());
  }
}

TEST_F(WebView2ViewTest, ChecksTheRuntimeVersionBeforeMakingAnEnvironment) {
  struct Case {
    const char* name;
    HRESULT read;
    std::optional<std::wstring> version;
    bool opens;
  };
  const Case cases[] = {
      {"110, the first with the scheme registration", S_OK, L"110.0.1587.40", true},
      {"a later 110", S_OK, L"110.0.1587.57", true},
      {"a current runtime", S_OK, L"120.0.2210.91", true},
      {"a beta channel", S_OK, L"121.0.2277.4 beta", true},
      {"109, which ignores the scheme", S_OK, L"109.0.1518.78", false},
      {"just before the minimum", S_OK, L"110.0.1587.39", false},
      {"a garbage string", S_OK, L"not a version", false},
      {"an empty answer", S_OK, L"", false},
      {"no answer at all", S_OK, std::nullopt, false},
      {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), std::nullopt, false},
      {"an uninstalled runtime", HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    failures_.clear();
    runtime_.requests.clear();
    runtime_.version_result = c.read;
    runtime_.version = c.version;
    const int reads = runtime_.version_reads;
    open();
    EXPECT_EQ(runtime_.version_reads, reads + 1);
    pump_messages();
    if (c.opens) {
      EXPECT_TRUE(failures_.empty()) << failures_.front().detail;
      EXPECT_EQ(runtime_.requests.size(), 1u);
      continue;
    }
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_.front().problem, lifecycle::ViewProblem::runtime_missing)
        << failures_.front().detail;
    EXPECT_TRUE(runtime_.requests.empty())
        << "an environment on a runtime that cannot show the page";
  }
  EXPECT_STREQ(minimum_runtime_version, L"110.0.1587.40");
}

TEST_F(WebView2ViewTest, ShowsTheWindowOnlyOnceTheOwnPageHasLoadedAndFailsWhenItDoesNot) {
  struct Case {
    const char* name;
    std::vector<std::pair<BOOL, COREWEBVIEW2_WEB_ERROR_STATUS>> completions;
    bool shown;
    bool failed;
  };
  const auto ok = std::pair{TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN};
  const auto cancelled = std::pair{FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED};
  const auto aborted = std::pair{FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED};
  const auto unknown = std::pair{FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN};
  const Case cases[] = {
      {"loaded", {ok}, true, false},
      {"the page fails", {aborted}, false, true},
      {"the page fails without a reason", {unknown}, false, true},
      // A navigation away, cancelled by the policy, is not the page failing.
      {"a cancelled navigation, then the page", {cancelled, ok}, true, false},
      {"a later failure after the page ran", {ok, aborted}, true, false},
      {"nothing completes yet", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    ShowWindow(window_->handle(), SW_HIDE);
    failures_.clear();
    runtime_.requests.clear();
    open();
    window_->show();  // as the start-up does, before the page loads
    EXPECT_FALSE(IsWindowVisible(window_->handle())) << "shown before the page loaded";
    ASSERT_EQ(runtime_.finish_environment(), S_OK);
    ASSERT_EQ(runtime_.finish_controller(), S_OK);
    ASSERT_EQ(runtime_.finish_script(0), S_OK);
    ASSERT_EQ(runtime_.finish_script(1), S_OK);
    EXPECT_FALSE(IsWindowVisible(window_->handle())) << "shown before the page loaded";
    for (const auto& [success, status] : c.completions) {
      ASSERT_EQ(runtime_.finish_navigation(success, status), S_OK);
    }
    EXPECT_FALSE(runtime_.controller().closed) << "closed inside NavigationCompleted";
    pump_messages();
    EXPECT_EQ(IsWindowVisible(window_->handle()) != FALSE, c.shown);
    ASSERT_EQ(failures_.size(), c.failed ? 1u : 0u);
    if (c.failed) {
      EXPECT_EQ(failures_.front().problem, lifecycle::ViewProblem::page_not_loaded);
      EXPECT_FALSE(failures_.front().after_start);
      const std::string status = std::to_string(static_cast<int>(c.completions.back().second));
      EXPECT_NE(failures_.front().detail.find("web error status " + status), std::string::npos)
          << failures_.front().detail;
      EXPECT_TRUE(runtime_.controller().closed);
    }
  }
}

TEST_F(WebView2ViewTest, IsTransparentFromTheFirstFrameOnNewAndOlderRuntimes) {
  struct Case {
    const char* name;
    std::vector<const IID*> refused;
    bool with_options;
  };
  const Case cases[] = {
      {"a runtime with controller options", {}, true},
      {"a runtime older than ICoreWebView2Environment10", {&IID_ICoreWebView2Environment10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
    runtime_.requests.clear();
    runtime_.refused = c.refused;
    open_to_the_page();
    // The runtime reads the colour of its first frame from the process environment, at creation.
    EXPECT_EQ(runtime_.last().background_variable, std::optional<std::wstring>(L"00000000"));
    EXPECT_EQ(runtime_.last().options.browser_arguments, std::wstring(browser_arguments));
    auto& environment = runtime_.environment();
    EXPECT_EQ(environment.parent, window_->handle());
    ASSERT_EQ(static_cast<bool>(environment.controller_options), c.with_options);
    if (c.with_options) {
      ASSERT_TRUE(environment.controller_options->background);
      EXPECT_EQ(environment.controller_options->background->A, 0);
    }
    ASSERT_TRUE(runtime_.controller().background) << "the older colour setting is still made";
    EXPECT_EQ(runtime_.controller().background->A, 0);
  }
  // Every switch in the one argument string.
  const std::wstring arguments = browser_arguments;
  for (const wchar_t* part : {L"--enable-aggressive-domstorage-flushing",
                              L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,"
                              L"CalculateNativeWinOcclusion"}) {
    EXPECT_NE(arguments.find(part), std::wstring::npos) << narrow(part);
  }
  EXPECT_EQ(arguments.find(L"--disable-features", arguments.find(L"--disable-features") + 1),
            std::wstring::npos)
      << "a second --disable-features would override the first";
}

TEST_F(WebView2ViewTest, WaitsForTheLostBrowserToEndBeforeMakingANewView) {
  struct Case {
    const char* name;
    bool browser_reports_its_end;
  };
  for (const Case& c :
       {Case{"the end is reported", true}, Case{"the end is never reported", false}}) {
    SCOPED_TRACE(c.name);
    view_.reset();
    runtime_.requests.clear();
    runtime_.browser_ends_on_close = c.browser_reports_its_end;
    open_to_the_page();
    // The runtime reports the end only when its browser has gone; here it does so on request.
    runtime_.browser_ends_on_close = false;
    ComPtr<fake::Environment> old_environment = &runtime_.environment();
    auto args = fake::make<fake::ProcessFailedArgs>(
        COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_EQ(runtime_.view().process_failed->Invoke(&runtime_.view(), args.Get()), S_OK);
    pump_messages();
    EXPECT_TRUE(old_environment->controller->closed);
    EXPECT_EQ(runtime_.requests.size(), 1u)
        << "a new environment while the old browser holds the profile";
    if (c.browser_reports_its_end) {
      ASSERT_EQ(old_environment->fire_browser_exited(), S_OK);
      EXPECT_EQ(runtime_.requests.size(), 1u) << "a new environment inside BrowserProcessExited";
      EXPECT_EQ(old_environment->browser_exited_removed, 0);
      pump_messages();
      EXPECT_EQ(runtime_.requests.size(), 2u);
      EXPECT_EQ(old_environment->browser_exited_removed, 1);
    } else {
      // After the wait of the settings (2 s in the program), a new view all the same.
      EXPECT_TRUE(pump_until([&] { return runtime_.requests.size() == 2; }));
    }
    EXPECT_EQ(runtime_.last().user_data_folder, profile_.wstring());
    complete_creation();
    EXPECT_TRUE(failures_.empty());
    runtime_.browser_ends_on_close = true;
  }
}

TEST_F(WebView2ViewTest, RetriesACreationRefusedWhileTheOldBrowserHoldsTheProfile) {
  struct Case {
    const char* name;
    HRESULT error;
    bool at_once;  // answered by the call, or later through its completion
    bool retried;
  };
  const Case cases[] = {
      {"ERROR_INVALID_STATE at once", HRESULT_FROM_WIN32(ERROR_INVALID_STATE), true, true},
      {"ERROR_INVALID_STATE later", HRESULT_FROM_WIN32(ERROR_INVALID_STATE), false, true},
      {"0x800700AA at once", static_cast<HRESULT>(0x800700AA), true, true},
      {"0x800700AA later", static_cast<HRESULT>(0x800700AA), false, true},
      {"another error", E_ACCESSDENIED, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    failures_.clear();
    runtime_.requests.clear();
    runtime_.create_result = c.at_once ? c.error : S_OK;
    open();
    if (!c.at_once) {
      ASSERT_EQ(runtime_.finish_environment(c.error), S_OK);
    }
    if (!c.retried) {
      pump_messages();
      ASSERT_EQ(failures_.size(), 1u);
      EXPECT_EQ(runtime_.requests.size(), 1u);
      continue;
    }
    EXPECT_TRUE(failures_.empty()) << failures_.front().detail;
    // Two retries in these settings, each after its wait; then the refusal is final.
    ASSERT_TRUE(pump_until([&] { return runtime_.requests.size() == 2; }));
    if (!c.at_once) {
      ASSERT_EQ(runtime_.finish_environment(c.error), S_OK);
    }
    ASSERT_TRUE(pump_until([&] { return runtime_.requests.size() == 3; }));
    if (!c.at_once) {
      EXPECT_TRUE(failures_.empty());
      ASSERT_EQ(runtime_.finish_environment(c.error), S_OK);
    }
    ASSERT_TRUE(pump_until([&] { return !failures_.empty(); }));
    EXPECT_EQ(runtime_.requests.size(), 3u);
    EXPECT_NE(failures_.front().detail.find(hresult_text(c.error)), std::string::npos)
        << failures_.front().detail;
  }
  // A creation that then succeeds starts the count again.
  runtime_.create_result = S_OK;
  view_.reset();
  failures_.clear();
  runtime_.requests.clear();
  open();
  ASSERT_EQ(runtime_.finish_environment(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)), S_OK);
  ASSERT_TRUE(pump_until([&] { return runtime_.requests.size() == 2; }));
  complete_creation();
  EXPECT_TRUE(failures_.empty());
}

TEST_F(WebView2ViewTest, GivesUpAfterThreeNewViewsInFiveMinutesAndSaysSo) {
  open_to_the_page();
  const auto lose_browser = [this] {
    auto args = fake::make<fake::ProcessFailedArgs>(
        COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    runtime_.view().process_failed->Invoke(&runtime_.view(), args.Get());
    pump_messages();
  };
  for (int i = 0; i < 3; ++i) {
    now_ += 60'000;
    const std::size_t before = runtime_.requests.size();
    lose_browser();
    ASSERT_TRUE(runtime_.environment().fire_browser_exited() == S_OK ||
                runtime_.requests.size() == before + 1);
    ASSERT_EQ(runtime_.requests.size(), before + 1) << "loss " << i + 1;
    complete_creation();
  }
  now_ += 60'000;  // the fourth, within five minutes of the first
  lose_browser();
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_.front().problem, lifecycle::ViewProblem::browser_keeps_failing);
  EXPECT_TRUE(failures_.front().after_start);
  EXPECT_EQ(runtime_.requests.size(), 4u);
}

TEST_F(WebView2ViewTest, ReloadsAnUnresponsivePageOnlyOnceTheStallHasLasted) {
  open_to_the_page();
  auto& view = runtime_.view();
  const auto report = [&] {
    auto args = fake::make<fake::ProcessFailedArgs>(
        COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
        COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0);
    view.process_failed->Invoke(&view, args.Get());
    pump_messages();
  };
  std::vector<int> reloads;
  for (int i = 0; i < 4; ++i) {  // every 4 s, as the runtime reports a stall
    report();
    reloads.push_back(view.reloads);
    now_ += 4000;
  }
  EXPECT_EQ(reloads, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_TRUE(failures_.empty());
}

TEST_F(WebView2ViewTest, TakesFailuresAfterTheSessionBeganToEndForTheSessionsDoing) {
  open_to_the_page();
  EXPECT_EQ(SendMessageW(window_->handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
  for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}) {
    auto args = fake::make<fake::ProcessFailedArgs>(kind);
    runtime_.view().process_failed->Invoke(&runtime_.view(), args.Get());
  }
  pump_messages();
  runtime_.environment().fire_browser_exited();
  pump_messages();
  ASSERT_EQ(runtime_.requests.size(), 1u) << "a new view while the session ends";
  EXPECT_EQ(runtime_.view().reloads, 0);
  EXPECT_FALSE(runtime_.controller().closed);
  EXPECT_TRUE(failures_.empty());
  // The session went on after all: a browser lost now is replaced again.
  SendMessageW(window_->handle(), WM_ENDSESSION, FALSE, 0);
  auto args =
      fake::make<fake::ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  runtime_.view().process_failed->Invoke(&runtime_.view(), args.Get());
  pump_messages();
  runtime_.environment().fire_browser_exited();
  EXPECT_EQ(runtime_.requests.size(), 2u);
}

// Every way out: the controller is closed, and the process waits for its browser (which writes
// the page's local storage as it ends) before the window, and then the process, go.
TEST_F(WebView2ViewTest, ClosesTheViewAndWaitsForItsBrowserOnEveryExitPath) {
  struct Case {
    const char* name;
    std::function<void()> leave;
    bool saves;
    bool browser_ends;
  };
  const Case cases[] = {
      {"the menu's quit", [this] { window_->exit(0); }, true, true},
      {"WM_CLOSE (the installer's close request too)",
       [this] { SendMessageW(window_->handle(), WM_CLOSE, 0, 0); }, true, true},
      {"WM_ENDSESSION",
       [this] {
         SendMessageW(window_->handle(), WM_QUERYENDSESSION, 0, 0);
         SendMessageW(window_->handle(), WM_ENDSESSION, TRUE, 0);
       },
       true, true},
      {"the view destroyed", [this] { view_.reset(); }, false, true},
      {"a browser that never reports its end", [this] { window_->exit(0); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    auto created = Win32Window::create(config::main_window,
                                       {.moved = {}, .close_requested = {}, .exit = [this] {
                                          runtime_.journal.push_back("save");
                                        }});
    ASSERT_TRUE(created.ok());
    window_ = std::move(created).value();
    runtime_.requests.clear();
    runtime_.browser_ends_on_close = c.browser_ends;
    open_to_the_page();
    runtime_.journal.clear();
    const HWND handle = window_->handle();
    c.leave();
    runtime_.journal.push_back("left");
    std::vector<std::string> expected;
    if (c.saves) expected.push_back("save");
    expected.push_back("Close");
    if (c.browser_ends) expected.push_back("browser exited");
    expected.push_back("left");
    EXPECT_EQ(runtime_.journal, expected);
    EXPECT_EQ(IsWindow(handle) == FALSE, c.saves) << "the window outlived the exit";
    EXPECT_TRUE(failures_.empty());
    runtime_.browser_ends_on_close = true;
  }
}

TEST_F(WebView2ViewTest, AbortedCompletionsDuringTheExitAreNoFailure) {
  struct Case {
    const char* name;
    int steps_done;  // 0: the environment is pending, 1: the controller, 2: the first script
  };
  for (const Case& c :
       {Case{"environment pending", 0}, Case{"controller pending", 1}, Case{"script pending", 2}}) {
    SCOPED_TRACE(c.name);
    view_.reset();
    auto created = Win32Window::create(config::main_window, {});
    window_ = std::move(created).value();
    failures_.clear();
    runtime_.requests.clear();
    open();
    if (c.steps_done > 0) {
      ASSERT_EQ(runtime_.finish_environment(), S_OK);
    }
    if (c.steps_done > 1) {
      ASSERT_EQ(runtime_.finish_controller(), S_OK);
    }
    SendMessageW(window_->handle(), WM_CLOSE, 0, 0);
    if (c.steps_done == 0) runtime_.finish_environment(E_ABORT);
    if (c.steps_done == 1) runtime_.finish_controller(E_ABORT);
    if (c.steps_done == 2) runtime_.finish_script(0, E_ABORT);
    pump_messages();
    EXPECT_TRUE(failures_.empty()) << failures_.front().detail;
  }
}

TEST_F(WebView2ViewTest, QuitFromThePageEndsTheWindowOnlyOnceTheMessageEventHasReturned) {
  view_.reset();
  Win32EventLoop loop;
  int session_endings = 0;
  auto made = loop.make_window(
      config::main_window,
      {.moved = {}, .placed = {}, .close_requested = {}, .move_ended = {}, .session_ending = [&] {
         ++session_endings;
       }});
  ASSERT_TRUE(made.ok()) << made.error();
  window_.reset(static_cast<Win32Window*>(std::move(made).value().release()));
  exit_ = [&loop](int status) { loop.exit(status); };
  open_to_the_page();
  const HWND handle = window_->handle();
  ComPtr<fake::Controller> controller = &runtime_.controller();

  // The session may end: saved at once, and the answer lets it.
  EXPECT_EQ(SendMessageW(handle, WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_EQ(session_endings, 1);
  SendMessageW(handle, WM_ENDSESSION, FALSE, 0);  // it did not end after all

  const std::string call =
      R"({"id":1,"token":")" + session_->token() + R"(","cmd":"quit_app","args":{}})";
  auto args = fake::make<fake::MessageArgs>(L"zentick://app/index.html", widen(call));
  ASSERT_EQ(runtime_.view().message_received->Invoke(&runtime_.view(), args.Get()), S_OK);
  EXPECT_TRUE(IsWindow(handle)) << "the window went inside the web view's event";
  EXPECT_FALSE(controller->closed);
  pump_messages();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_TRUE(controller->closed);
  exit_ = nullptr;
}

// Nothing is closed, let go of or made anew while a handler of the object it replaces is on the
// stack (hosts have crashed so): each failure or replacement that begins in one of the runtime's
// callbacks is done by the window thread after it. The double records a Close(), a Release of a
// reference held from before, a removed BrowserProcessExited handler and a new environment made
// inside any handler; the start-up hears of a failure only after the callback, too.
TEST_F(WebView2ViewTest, TearsNothingDownInsideTheRuntimesOwnCallbacks) {
  struct Case {
    const char* name;
    std::function<void()> arrange;   // up to the callback
    std::function<void()> callback;  // the runtime's own call
    bool fails;                      // the start-up hears of a failure
    std::size_t environments;        // made once the window thread has run
    bool closes;                     // the controller, which the view had, is closed
  };
  const Case cases[] = {
      {"the page fails in NavigationCompleted", [this] { open_to_the_navigation(); },
       [this] {
         runtime_.finish_navigation(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
       },
       true, 1, true},
      {"a script refused in its completion",
       [this] {
         open();
         runtime_.finish_environment();
         runtime_.finish_controller();
       },
       [this] { runtime_.finish_script(0, E_FAIL); }, true, 1, true},
      {"the controller refused in its completion",
       [this] {
         open();
         runtime_.finish_environment();
       },
       [this] { runtime_.finish_controller(E_FAIL); }, true, 1, false},
      {"a refused controller tried again",
       [this] {
         open();
         runtime_.finish_environment();
       },
       [this] { runtime_.finish_controller(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)); }, false, 2,
       false},
      {"no runtime, said in the environment's completion", [this] { open(); },
       [this] { runtime_.finish_environment(runtime_not_found); }, true, 1, false},
      {"the lost browser's end, in BrowserProcessExited",
       [this] {
         open_to_the_page();
         runtime_.browser_ends_on_close = false;
         fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
       },
       [this] { runtime_.requests.front().environment->fire_browser_exited(); }, false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    failures_.clear();
    runtime_.requests.clear();
    runtime_.watch.violations.clear();
    runtime_.browser_ends_on_close = true;
    c.arrange();
    pump_messages();
    ASSERT_TRUE(failures_.empty());
    const std::size_t before = runtime_.requests.size();
    ComPtr<fake::Controller> controller = &runtime_.controller();
    c.callback();
    EXPECT_EQ(runtime_.watch.violations, std::vector<std::string>{});
    EXPECT_TRUE(failures_.empty()) << "the start-up told inside the runtime's callback";
    EXPECT_EQ(runtime_.requests.size(), before);
    // Then, from the window thread: done after all.
    ASSERT_TRUE(pump_until([&] {
      return failures_.size() == (c.fails ? 1u : 0u) && runtime_.requests.size() == c.environments;
    }));
    EXPECT_EQ(controller->closed, c.closes);
  }
}

// A runtime may never answer one of the steps: each is waited for only until the deadline from
// the start of the creation (30 s in the program), and then the start-up fails saying which
// step did not answer, with the window still hidden. A new view after a lost browser is held to
// the same deadline.
TEST_F(WebView2ViewTest, GivesEachStepOfTheCreationADeadline) {
  // Long enough that a loaded machine answers the steps before it: the step named is the one
  // the test leaves unanswered.
  recovery_.settings.start_deadline_ms = 500;
  struct Case {
    const char* name;
    int steps_answered;  // environment, controller, script 1, script 2, page
    bool after_a_lost_browser;
    std::string step;  // named in the log
  };
  const Case cases[] = {
      {"the environment", 0, false, "no answer from the environment"},
      {"the controller", 1, false, "no answer from the controller"},
      {"the first script", 2, false, "no answer from the bridge scripts"},
      {"the second script", 3, false, "no answer from the bridge scripts"},
      {"the page", 4, false, "no answer from the page (NavigationCompleted)"},
      {"a new view's environment", 0, true, "no answer from the environment"},
      {"a new view's page", 4, true, "no answer from the page (NavigationCompleted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.reset();
    ShowWindow(window_->handle(), SW_HIDE);
    failures_.clear();
    log_.clear();
    runtime_.requests.clear();
    open();
    window_->show();
    if (c.after_a_lost_browser) {
      complete_creation();
      fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      ASSERT_TRUE(pump_until([&] { return runtime_.requests.size() == 2; }));
    }
    const std::function<HRESULT()> steps[] = {
        [&] { return runtime_.finish_environment(); },
        [&] { return runtime_.finish_controller(); },
        [&] { return runtime_.finish_script(0); },
        [&] { return runtime_.finish_script(1); },
    };
    for (int i = 0; i < c.steps_answered; ++i) ASSERT_EQ(steps[i](), S_OK);
    ASSERT_TRUE(pump_until([&] { return !failures_.empty(); })) << "waited for ever";
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_.front().problem, lifecycle::ViewProblem::no_answer);
    EXPECT_EQ(failures_.front().after_start, c.after_a_lost_browser);
    EXPECT_EQ(failures_.front().deadline_ms, 500);
    EXPECT_NE(failures_.front().detail.find(c.step), std::string::npos) << failures_.front().detail;
    EXPECT_TRUE(logged(c.step));
    EXPECT_EQ(IsWindowVisible(window_->handle()) != FALSE, c.after_a_lost_browser);
  }
  // A view whose page loaded in time is not failed when the deadline would have come.
  view_.reset();
  failures_.clear();
  open_to_the_page();
  const ULONGLONG until = GetTickCount64() + 3 * 500;
  pump_until([&] { return GetTickCount64() > until; });
  EXPECT_TRUE(failures_.empty()) << failures_.front().detail;
}

// A page that crashes again and again is reloaded as a lost browser is replaced, at most three
// times in five minutes; then the widget stops, saying so, as a failure after the start.
TEST_F(WebView2ViewTest, ReloadsACrashingPageAtMostThreeTimesInFiveMinutes) {
  open_to_the_page();
  auto& view = runtime_.view();
  for (int crash = 0; crash < 50 && failures_.empty(); ++crash) {
    now_ += 1000;
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  }
  EXPECT_EQ(view.reloads, 3);
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_.front().problem, lifecycle::ViewProblem::page_keeps_failing);
  EXPECT_TRUE(failures_.front().after_start);
  EXPECT_TRUE(runtime_.controller().closed);
  // Spread out, crashes are reloaded for as long as they come.
  view_.reset();
  failures_.clear();
  runtime_.requests.clear();
  open_to_the_page();
  for (int crash = 0; crash < 10; ++crash) {
    now_ += 2 * 60'000;
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  }
  EXPECT_EQ(runtime_.view().reloads, 10);
  EXPECT_TRUE(failures_.empty());
}

// However often the runtime repeats "unresponsive", the stall counts from its first report: the
// page is reloaded at the first report 10 s after it. A stalled page is asked to run a script;
// when it does, the stall is over.
TEST_F(WebView2ViewTest, MeasuresAStallFromItsFirstReportWhateverTheInterval) {
  struct Case {
    std::int64_t interval_ms;
    int reload_at_report;  // counting from 1
  };
  for (const Case& c : {Case{2000, 6}, Case{5000, 3}, Case{15000, 2}, Case{30000, 2}}) {
    SCOPED_TRACE(c.interval_ms);
    view_.reset();
    runtime_.requests.clear();
    open_to_the_page();
    auto& view = runtime_.view();
    int reloaded_at = 0;
    for (int report = 1; report <= 10 && !reloaded_at; ++report) {
      fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                   COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0);
      if (view.reloads) reloaded_at = report;
      now_ += c.interval_ms;
    }
    EXPECT_EQ(reloaded_at, c.reload_at_report);
    EXPECT_EQ(view.executed, std::vector<std::wstring>{L"0"}) << "one probe for the stall";
  }
  // The page runs the probe: it has come back, and the next report begins a new stall.
  view_.reset();
  runtime_.requests.clear();
  open_to_the_page();
  auto& view = runtime_.view();
  const auto stalled = [&] {
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                 COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0);
  };
  stalled();
  now_ += 5000;
  ASSERT_EQ(runtime_.finish_execute(), S_OK);
  now_ += 30000;
  stalled();
  EXPECT_EQ(view.reloads, 0) << "a stall that had ended counted on";
  EXPECT_EQ(view.executed.size(), 2u);
  now_ += 10000;
  stalled();
  EXPECT_EQ(view.reloads, 1);
  EXPECT_TRUE(logged("the page answers again"));
}

// What a user's report carries: the runtime's version, each failed process with its kind, reason
// and exit code, and each recovery.
TEST_F(WebView2ViewTest, LogsTheRuntimeVersionEachFailedProcessAndEachRecovery) {
  open_to_the_page();
  EXPECT_TRUE(logged("WebView2 Runtime 120.0.2210.91"));
  EXPECT_TRUE(logged("the page has loaded"));
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason;
    int exit_code;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
       -1073741819,
       {"process failed: render process exited, reason crashed, exit code -1073741819",
        "reloading the page"}},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY,
       -536870904,
       {"process failed: render process exited, reason out of memory, exit code -536870904",
        "reloading the page"}},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED,
       1,
       {"process failed: GPU process exited, reason terminated, exit code 1"}},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED,
       3,
       {"process failed: browser process exited, reason unexpected, exit code 3",
        "waiting for the lost browser process to end",
        "the lost browser process has ended; making a new view"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    log_.clear();
    now_ += 10 * 60'000;
    fail_process(c.kind, c.reason, c.exit_code);
    if (c.kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      ASSERT_TRUE(pump_until([&] { return runtime_.requests.size() == 2; }));
      complete_creation();
    }
    std::size_t at = 0;
    for (const auto& line : c.lines) {
      const auto found =
          std::find(log_.begin() + static_cast<std::ptrdiff_t>(at), log_.end(), line);
      EXPECT_NE(found, log_.end()) << line << " missing or out of order";
      if (found != log_.end()) at = static_cast<std::size_t>(found - log_.begin());
    }
  }
  EXPECT_TRUE(logged("the new view's page has loaded"));
  // A stall: the wait, then the reload.
  log_.clear();
  for (int i = 0; i < 3; ++i) {
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                 COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0);
    now_ += 5000;
  }
  EXPECT_TRUE(logged("process failed: render process unresponsive, reason unresponsive"));
  EXPECT_TRUE(logged("the page has not responded for 10000 ms: reloading it"));
}

// Every failure is told to the user in a message box, in the words the start-up then gives as
// its reason (and the log writes): before the page ran, why Zentick could not start; after, that
// it stopped and why, as a failure whose window position is saved.
TEST_F(WebView2ViewTest, TellsTheUserOfEveryFailureInTheWordsOfTheLog) {
  struct Case {
    const char* name;
    std::function<void()> happen;
    bool after_start;
    std::optional<std::filesystem::path> log_moved_to;
    std::string told;  // a part of the notice
  };
  const auto refuse_every_new_view = [this] {
    open_to_the_page();
    runtime_.create_result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    pump_until([&] { return !heard_.empty(); });
  };
  const Case cases[] = {
      {"no runtime",
       [this] {
         open();
         runtime_.finish_environment(runtime_not_found);
       },
       false, std::nullopt, "Microsoft Edge WebView2 Runtime"},
      {"a profile folder that cannot be written",
       [this] {
         open();
         runtime_.finish_environment(E_ACCESSDENIED);
       },
       false, LR"(C:\users\tester\Temp\zentick.log)",
       "无法写入数据文件夹 " + narrow(profile_.wstring()) +
           "。请确认这个文件夹可以写入，然后重新启动 Zentick。日志保存在 "
           R"(C:\users\tester\Temp\zentick.log)"},
      {"another copy holds the profile",
       [this] {
         runtime_.create_result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
         open();
         pump_until([&] { return !heard_.empty(); });
       },
       false, std::nullopt, "Zentick 无法启动：另一个 Zentick（可能是另一个版本）正在运行"},
      {"the page does not load",
       [this] {
         open_to_the_navigation();
         runtime_.finish_navigation(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
       },
       false, std::nullopt, "Zentick 无法启动：页面无法加载"},
      // After the page ran: a lost browser whose every new view is refused is no silent end.
      {"every new view refused after a lost browser", refuse_every_new_view, true, std::nullopt,
       "Zentick 已停止：另一个 Zentick"},
      {"the browser lost too often",
       [this] {
         open_to_the_page();
         for (int i = 0; i < 4 && told_.empty(); ++i) {
           fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
           if (!pump_until([&] {
                 return runtime_.requests.size() == std::size_t(i) + 2 || !told_.empty();
               }))
             return;
           if (told_.empty()) complete_creation();
         }
       },
       true, std::nullopt, "Zentick 已停止：网页视图多次意外退出"},
  };
  told_view_.emplace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    told_view_->reset();
    told_.clear();
    heard_.clear();
    runtime_.requests.clear();
    runtime_.create_result = S_OK;
    log_moved_to_ = c.log_moved_to;
    c.happen();
    pump_messages();
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_.front().find(c.told), std::string::npos) << told_.front();
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_.front().reason, told_.front()) << "the box and the log differ";
    EXPECT_EQ(heard_.front().after_start, c.after_start);
    EXPECT_TRUE(failures_.empty());
  }
  runtime_.create_result = S_OK;
}

}  // namespace
}  // namespace zentick::platform::windows::webview2
