#pragma once

// A test double of the WebView2 runtime: objects that implement the SDK's real interfaces (every
// method the code does not use answers E_NOTIMPL, from the generated stubs), injected in place of
// the loader. It records what the view asks of it, and completes each asynchronous step only
// when the test says so.

#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/com_object.hpp"
#include "platform/windows/webview2/com_callback.hpp"
#include "platform/windows/webview2/loader.hpp"
#include "webview2_stubs.hpp"

namespace zentick::testing::webview2_double {

using Microsoft::WRL::ComPtr;
namespace stubs = webview2_stubs;

// A generated stub as one interface of a ComObject: it knows the IIDs of its interface chain.
template <class Stub>
struct Stubbed {
  using Interface = Stub;
  static bool answers(REFIID iid) { return Stub::implements(iid); }
};

template <class Stub>
using Object = platform::windows::ComObject<Stubbed<Stub>>;

template <class T, class... A>
ComPtr<T> make(A&&... args) {
  ComPtr<T> object;
  object.Attach(new T(std::forward<A>(args)...));
  return object;
}

inline HRESULT co_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// --- Teardown inside the runtime's own callbacks ----------------------------------------------

// Watches for what a host must not do while one of the runtime's handlers is on the stack: close
// a controller, let go of a reference to one of the runtime's objects that it held before the
// handler began (a Release without its AddRef inside), stop listening to an environment, or make
// a new environment. Hosts that tore down a view inside its own event have crashed.
struct Watch {
  int depth = 0;                     // runtime handlers on the stack
  std::map<const void*, long> held;  // per object: references taken minus let go, this time
  std::map<const void*, std::string> names;
  std::vector<std::string> violations;  // what happened inside a handler that must not

  void counted(const void* object, long change, const char* name) {
    if (depth == 0) return;
    held[object] += change;
    names[object] = name;
  }
  void forbidden(const std::string& what) {
    if (depth > 0) violations.push_back(what + " inside a runtime handler");
  }
};

// One runtime handler on the stack, for as long as this lives.
class OnStack {
 public:
  explicit OnStack(Watch* watch) : watch_(watch) {
    if (watch_) ++watch_->depth;
  }
  ~OnStack() {
    if (!watch_ || --watch_->depth > 0) return;
    for (const auto& [object, change] : watch_->held) {
      if (change < 0)
        watch_->violations.push_back("released " + watch_->names[object] +
                                     " inside a runtime handler");
    }
    watch_->held.clear();
  }
  OnStack(const OnStack&) = delete;
  OnStack& operator=(const OnStack&) = delete;

 private:
  Watch* watch_;
};

// The host's handler, called as the runtime calls it: with the watch told it is on the stack.
template <const IID& iid, class Handler>
ComPtr<Handler> on_stack(Handler* handler, Watch* watch) {
  ComPtr<Handler> inner(handler);
  return platform::windows::webview2::Callback<Handler, iid>::make(
      [inner, watch](auto... args) -> HRESULT {
        const OnStack scope(watch);
        return inner->Invoke(args...);
      });
}

// A runtime object whose references the watch counts.
template <class Base>
class Watched : public Base {
 public:
  Watch* watch = nullptr;
  const char* what = "a runtime object";
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (watch) watch->counted(this, +1, what);
    return Base::AddRef();
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (watch) watch->counted(this, -1, what);
    return Base::Release();
  }
};

// --- What the view sets and subscribes to ---------------------------------------------------

class Settings final : public Object<stubs::ICoreWebView2Settings6Stub> {
 public:
  std::map<std::string, BOOL> values;  // every put_ the view made, by property name

#define ZENTICK_RECORD(name)                                  \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { \
    values[#name] = value;                                    \
    return S_OK;                                              \
  }
  ZENTICK_RECORD(IsScriptEnabled)
  ZENTICK_RECORD(IsWebMessageEnabled)
  ZENTICK_RECORD(AreDefaultScriptDialogsEnabled)
  ZENTICK_RECORD(IsStatusBarEnabled)
  ZENTICK_RECORD(AreDevToolsEnabled)
  ZENTICK_RECORD(AreDefaultContextMenusEnabled)
  ZENTICK_RECORD(AreHostObjectsAllowed)
  ZENTICK_RECORD(IsZoomControlEnabled)
  ZENTICK_RECORD(IsBuiltInErrorPageEnabled)
  ZENTICK_RECORD(AreBrowserAcceleratorKeysEnabled)
  ZENTICK_RECORD(IsPasswordAutosaveEnabled)
  ZENTICK_RECORD(IsGeneralAutofillEnabled)
  ZENTICK_RECORD(IsPinchZoomEnabled)
  ZENTICK_RECORD(IsSwipeNavigationEnabled)
#undef ZENTICK_RECORD
};

class Response final : public Object<stubs::ICoreWebView2WebResourceResponseStub> {
 public:
  Response(int code, std::wstring why, std::wstring head, std::optional<std::string> content)
      : status(code), reason(std::move(why)), headers(std::move(head)), body(std::move(content)) {}
  int status;
  std::wstring reason;
  std::wstring headers;
  std::optional<std::string> body;  // none: no content stream
};

struct PostedAnswer {
  std::wstring text;
  DWORD thread;
};

// QueryInterface as a runtime that predates the interfaces in `missing` answers it.
template <class Base>
class Dated : public Base {
 public:
  std::vector<IID> missing;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    for (const IID& absent : missing) {
      if (IsEqualIID(iid, absent)) {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
      }
    }
    return Base::QueryInterface(iid, out);
  }
};

struct SourceKindFilter {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
};

// The order of the calls that matter for the exit sequence, across the double's objects.
using Journal = std::vector<std::string>;

class View final : public Watched<Dated<Object<stubs::ICoreWebView2_22Stub>>> {
 public:
  View() { what = "the view"; }
  ComPtr<Settings> settings = make<Settings>();
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_received;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
  std::vector<SourceKindFilter> source_kind_filters;  // the newer call's
  std::vector<std::wstring> scripts;                  // in the order added
  std::vector<ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>>
      script_completions;  // pending, in the same order
  std::vector<std::wstring> navigations;
  std::vector<PostedAnswer> answers;
  int reloads = 0;
  std::vector<std::wstring> executed;  // scripts run in the page, in order
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> execute_completions;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    return settings->QueryInterface(IID_ICoreWebView2Settings, reinterpret_cast<void**>(out));
  }
  template <const IID& iid, class H>
  HRESULT keep(ComPtr<H>& slot, H* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    slot = on_stack<iid>(handler, watch);
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep<IID_ICoreWebView2NavigationStartingEventHandler>(navigation_starting, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return keep<IID_ICoreWebView2NavigationCompletedEventHandler>(navigation_completed, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    return keep<IID_ICoreWebView2NavigationStartingEventHandler>(frame_navigation_starting, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep<IID_ICoreWebView2NewWindowRequestedEventHandler>(new_window_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return keep<IID_ICoreWebView2WebResourceRequestedEventHandler>(resource_requested, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep<IID_ICoreWebView2WebMessageReceivedEventHandler>(message_received, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return keep<IID_ICoreWebView2ProcessFailedEventHandler>(process_failed, h, t);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    filters.emplace_back(uri, context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    source_kind_filters.push_back({uri, context, kinds});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!script || !handler) return E_POINTER;
    scripts.emplace_back(script);
    script_completions.push_back(
        on_stack<IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler,
                                                                                       watch));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!script || !handler) return E_POINTER;
    executed.emplace_back(script);
    execute_completions.push_back(
        on_stack<IID_ICoreWebView2ExecuteScriptCompletedHandler>(handler, watch));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigations.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    answers.push_back({text, GetCurrentThreadId()});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    ++reloads;
    return S_OK;
  }
};

class Controller final : public Watched<Dated<Object<stubs::ICoreWebView2Controller4Stub>>> {
 public:
  Controller() { what = "the controller"; }
  ComPtr<View> view = make<View>();
  std::optional<RECT> bounds;
  std::optional<COREWEBVIEW2_COLOR> background;
  bool closed = false;
  std::optional<BOOL> detects_monitor_scale;
  std::optional<double> rasterization_scale;
  std::optional<BOOL> external_drop;
  std::vector<std::string> placements;  // "visible 0|1" and "bounds", in order
  Journal* journal = nullptr;
  std::function<void()> on_close;  // the browser's end that a Close() sets going

  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    placements.push_back("bounds");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    placements.push_back(value ? "visible 1" : "visible 0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override {
    detects_monitor_scale = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double value) override {
    rasterization_scale = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    external_drop = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    background = value;
    return S_OK;
  }
  int parent_moves = 0;
  std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_moves;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    focus_moves.push_back(reason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++parent_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (watch) watch->forbidden("Close() of the controller");
    closed = true;
    if (journal) journal->push_back("Close");
    if (on_close) on_close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    return view->QueryInterface(IID_ICoreWebView2, reinterpret_cast<void**>(out));
  }
};

class ControllerOptions final : public Object<stubs::ICoreWebView2ControllerOptions3Stub> {
 public:
  std::optional<COREWEBVIEW2_COLOR> background;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    background = value;
    return S_OK;
  }
};

class BrowserExitedArgs final
    : public Object<stubs::ICoreWebView2BrowserProcessExitedEventArgsStub> {};

// Answers the newest environment interface unless told to behave as an older runtime.
class Environment final : public Watched<Object<stubs::ICoreWebView2Environment10Stub>> {
 public:
  Environment() { what = "the environment"; }
  std::optional<HWND> parent;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_completion;
  ComPtr<Controller> controller = make<Controller>();
  std::vector<const IID*> refused;  // interfaces this runtime is too old to have
  // The options the controller was made with: none when made through the old call.
  ComPtr<ControllerOptions> controller_options;
  ComPtr<ICoreWebView2BrowserProcessExitedEventHandler> browser_exited;
  int browser_exited_removed = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    for (const IID* old : refused) {
      if (IsEqualIID(iid, *old)) {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
      }
    }
    return Object<stubs::ICoreWebView2Environment10Stub>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    parent = parent_window;
    controller_completion =
        on_stack<IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler, watch);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    if (!out) return E_POINTER;
    auto options = make<ControllerOptions>();
    return options->QueryInterface(IID_ICoreWebView2ControllerOptions,
                                   reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent_window, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler || !options) return E_POINTER;
    controller_options = static_cast<ControllerOptions*>(options);
    return CreateCoreWebView2Controller(parent_window, handler);
  }
  HRESULT STDMETHODCALLTYPE
  add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                           EventRegistrationToken* token) override {
    if (!handler || !token) return E_POINTER;
    browser_exited = handler;
    token->value = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {
    if (watch) watch->forbidden("remove_BrowserProcessExited");
    ++browser_exited_removed;
    return S_OK;
  }
  // The browser process has ended: what the runtime reports once the profile is free.
  HRESULT fire_browser_exited() {
    if (!browser_exited) return S_FALSE;
    const OnStack scope(watch);
    auto args = make<BrowserExitedArgs>();
    return browser_exited->Invoke(this, args.Get());
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    std::optional<std::string> body;
    if (content) {
      body.emplace();
      LARGE_INTEGER start{};
      content->Seek(start, STREAM_SEEK_SET, nullptr);
      char chunk[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0)
        body->append(chunk, got);
    }
    auto response = make<Response>(status, reason ? reason : L"", headers ? headers : L"", body);
    *out = response.Detach();
    return S_OK;
  }
};

// --- Event arguments the test raises -----------------------------------------------------------

class NavigationArgs final : public Object<stubs::ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  explicit NavigationArgs(std::wstring address) : uri(std::move(address)) {}
  std::wstring uri;
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
};

class NewWindowArgs final : public Object<stubs::ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  explicit NewWindowArgs(std::wstring address) : uri(std::move(address)) {}
  std::wstring uri;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
};

class Request final : public Object<stubs::ICoreWebView2WebResourceRequestStub> {
 public:
  Request(std::wstring address, std::wstring verb)
      : uri(std::move(address)), method(std::move(verb)) {}
  std::wstring uri, method;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return co_string(method, out); }
};

class ResourceArgs final : public Object<stubs::ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  ResourceArgs(std::wstring address, std::wstring verb)
      : request(make<Request>(std::move(address), std::move(verb))) {}
  ComPtr<Request> request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return request->QueryInterface(IID_ICoreWebView2WebResourceRequest,
                                   reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = value;
    return S_OK;
  }
  Response* answered() const { return static_cast<Response*>(response.Get()); }
};

class MessageArgs final : public Object<stubs::ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  // No text: the page posted something other than a string.
  MessageArgs(std::wstring sender, std::optional<std::wstring> posted)
      : source(std::move(sender)), text(std::move(posted)) {}
  std::wstring source;
  std::optional<std::wstring> text;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_string(source, out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!text) return E_INVALIDARG;  // what the runtime answers for a non-string message
    return co_string(*text, out);
  }
};

class ProcessFailedArgs final : public Object<stubs::ICoreWebView2ProcessFailedEventArgs2Stub> {
 public:
  explicit ProcessFailedArgs(
      COREWEBVIEW2_PROCESS_FAILED_KIND failed,
      COREWEBVIEW2_PROCESS_FAILED_REASON why = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
      int code = -1073741819)
      : kind(failed), reason(why), exit_code(code) {}
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
  int exit_code;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    if (!out) return E_POINTER;
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
    if (!out) return E_POINTER;
    *out = reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override {
    if (!out) return E_POINTER;
    *out = exit_code;
    return S_OK;
  }
};

class NavigationDoneArgs final
    : public Object<stubs::ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  NavigationDoneArgs(BOOL ok, COREWEBVIEW2_WEB_ERROR_STATUS error) : success(ok), status(error) {}
  BOOL success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    if (!out) return E_POINTER;
    *out = status;
    return S_OK;
  }
};

// --- The loader's stand-in
// ------------------------------------------------------------------------

// A custom scheme as the options registered it.
struct SchemeRegistration {
  std::wstring name;
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  std::vector<std::wstring> allowed_origins;
  friend bool operator==(const SchemeRegistration&, const SchemeRegistration&) = default;
};

// What the loader would read from the options object it is given.
struct OptionsSeen {
  bool given = false;
  std::wstring target_version;
  std::wstring browser_arguments;
  std::vector<SchemeRegistration> schemes;
};

inline OptionsSeen read_options(ICoreWebView2EnvironmentOptions* options) {
  OptionsSeen seen;
  if (!options) return seen;
  seen.given = true;
  LPWSTR text = nullptr;
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text)) && text) {
    seen.target_version = text;
    CoTaskMemFree(text);
  }
  text = nullptr;
  if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)) && text) {
    seen.browser_arguments = text;
    CoTaskMemFree(text);
  }
  ComPtr<ICoreWebView2EnvironmentOptions4> options4;
  if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                     reinterpret_cast<void**>(options4.GetAddressOf())))) {
    return seen;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  if (FAILED(options4->GetCustomSchemeRegistrations(&count, &list))) return seen;
  for (UINT32 i = 0; i < count; ++i) {
    SchemeRegistration scheme;
    LPWSTR name = nullptr;
    if (SUCCEEDED(list[i]->get_SchemeName(&name)) && name) {
      scheme.name = name;
      CoTaskMemFree(name);
    }
    list[i]->get_TreatAsSecure(&scheme.secure);
    list[i]->get_HasAuthorityComponent(&scheme.authority);
    UINT32 origins = 0;
    LPWSTR* origin_list = nullptr;
    if (SUCCEEDED(list[i]->GetAllowedOrigins(&origins, &origin_list))) {
      for (UINT32 j = 0; j < origins; ++j) {
        scheme.allowed_origins.emplace_back(origin_list[j]);
        CoTaskMemFree(origin_list[j]);
      }
      CoTaskMemFree(origin_list);
    }
    list[i]->Release();
    seen.schemes.push_back(scheme);
  }
  CoTaskMemFree(list);
  return seen;
}

// One call of CreateCoreWebView2EnvironmentWithOptions as the double saw it.
struct EnvironmentRequest {
  std::wstring user_data_folder;
  OptionsSeen options;
  // The calling thread's apartment: "STA" (the first one of a process is the main STA), "MTA",
  // "none" when the thread has not initialised COM.
  std::string apartment;
  DWORD thread = 0;
  // WEBVIEW2_DEFAULT_BACKGROUND_COLOR in the process's environment at the call; none when unset.
  std::optional<std::wstring> background_variable;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completion;
  ComPtr<Environment> environment = make<Environment>();
};

// Compares dotted versions as the loader's CompareBrowserVersions does for these tests: up to
// four numbers, a channel name after a space ignored; anything else is refused.
inline bool parse_version(const wchar_t* text, unsigned (&parts)[4]) {
  if (!text) return false;
  for (unsigned& part : parts) part = 0;
  int count = 0;
  const wchar_t* at = text;
  while (count < 4) {
    if (*at < L'0' || *at > L'9') return false;
    unsigned value = 0;
    while (*at >= L'0' && *at <= L'9') value = value * 10 + static_cast<unsigned>(*at++ - L'0');
    parts[count++] = value;
    if (*at != L'.') break;
    ++at;
  }
  return *at == 0 || *at == L' ';
}

class Runtime {
 public:
  Runtime() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
      if (message == WM_APP) {
        auto* self = reinterpret_cast<Runtime*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) self->browser_ended();
        return 0;
      }
      return DefWindowProcW(window, message, w, l);
    };
    window_class.lpszClassName = L"ZentickWebView2Double";
    RegisterClassW(&window_class);
    queue_ = CreateWindowW(L"ZentickWebView2Double", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           nullptr, nullptr);
    SetWindowLongPtrW(queue_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Runtime() {
    if (queue_) DestroyWindow(queue_);
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // What the loader's export answers at once (the real DLL under Wine: 0x80070002).
  HRESULT create_result = S_OK;
  // What GetAvailableCoreWebView2BrowserVersionString answers.
  HRESULT version_result = S_OK;
  std::optional<std::wstring> version = L"120.0.2210.91";
  int version_reads = 0;
  // Whether the browser ends (later, from the thread's message queue) once its controller is
  // closed, as a healthy runtime does; a hung one never reports its end.
  bool browser_ends_on_close = true;
  // Interfaces the environments of this runtime lack.
  std::vector<const IID*> refused;
  Watch watch;  // before the objects, which it outlives
  std::vector<EnvironmentRequest> requests;
  Journal journal;

  platform::windows::webview2::LoaderExports exports() {
    return {
        .create = creator(),
        .version =
            [this](LPWSTR* out) {
              ++version_reads;
              *out = nullptr;
              if (FAILED(version_result)) return version_result;
              if (version) co_string(*version, out);
              return S_OK;
            },
        .compare =
            [](PCWSTR first, PCWSTR second, int* result) {
              unsigned a[4], b[4];
              if (!result || !parse_version(first, a) || !parse_version(second, b)) {
                return E_INVALIDARG;
              }
              *result = 0;
              for (int i = 0; i < 4 && *result == 0; ++i) {
                *result = a[i] < b[i] ? -1 : a[i] > b[i] ? 1 : 0;
              }
              return S_OK;
            },
    };
  }

  platform::windows::webview2::EnvironmentCreator creator() {
    return [this](PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
      EnvironmentRequest request;
      request.user_data_folder = folder ? folder : L"";
      request.options = read_options(options);
      APTTYPE type{};
      APTTYPEQUALIFIER qualifier{};
      if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        request.apartment = "none";
      } else {
        request.apartment = type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "STA"
                            : type == APTTYPE_MTA                          ? "MTA"
                                                                           : "other";
      }
      request.thread = GetCurrentThreadId();
      wchar_t colour[32] = {};
      if (GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", colour, 32) > 0) {
        request.background_variable = colour;
      }
      watch.forbidden("a new environment");
      request.environment->refused = refused;
      Environment* environment = request.environment.Get();
      Controller& controller = *environment->controller.Get();
      environment->watch = &watch;
      controller.watch = &watch;
      controller.view->watch = &watch;
      controller.journal = &journal;
      controller.on_close = [this, environment] {
        if (!browser_ends_on_close) return;
        ending_.push_back(environment);
        PostMessageW(queue_, WM_APP, 0, 0);
      };
      journal.push_back("create environment");
      if (SUCCEEDED(create_result)) {
        request.completion =
            on_stack<IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler,
                                                                                     &watch);
      }
      requests.push_back(std::move(request));
      return create_result;
    };
  }

  EnvironmentRequest& last() { return requests.back(); }
  Environment& environment() { return *last().environment.Get(); }
  Controller& controller() { return *environment().controller.Get(); }
  View& view() { return *controller().view.Get(); }

  // The asynchronous steps, each completed when the test says.
  HRESULT finish_environment(HRESULT result = S_OK) {
    return last().completion->Invoke(result,
                                     SUCCEEDED(result) ? last().environment.Get() : nullptr);
  }
  HRESULT finish_controller(HRESULT result = S_OK) {
    return environment().controller_completion->Invoke(
        result, SUCCEEDED(result) ? environment().controller.Get() : nullptr);
  }
  HRESULT finish_script(std::size_t index, HRESULT result = S_OK) {
    return view().script_completions.at(index)->Invoke(result, L"script-id");
  }
  HRESULT finish_navigation(BOOL success = TRUE, COREWEBVIEW2_WEB_ERROR_STATUS status =
                                                     COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
    auto args = make<NavigationDoneArgs>(success, status);
    return view().navigation_completed->Invoke(&view(), args.Get());
  }
  // The page runs the newest script the host sent it (it was stalled until now), or fails to.
  HRESULT finish_execute(HRESULT result = S_OK) {
    return view().execute_completions.back()->Invoke(result, SUCCEEDED(result) ? L"0" : nullptr);
  }

 private:
  void browser_ended() {
    auto ending = std::move(ending_);
    ending_.clear();
    for (const ComPtr<Environment>& environment : ending) {
      journal.push_back("browser exited");
      environment->fire_browser_exited();
    }
  }

  HWND queue_ = nullptr;
  // Held until their end is reported: a test may drop its requests (and with them the last other
  // reference) before the thread's queue delivers it.
  std::vector<ComPtr<Environment>> ending_;
};

}  // namespace zentick::testing::webview2_double
