#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace zentick::platform::windows::webview2 {

// Creates a WebView2 environment whose profile lives in `user_data_folder`, with `options`,
// answering through `handler` later on the calling thread. The loader's export in the program; a
// test double in the tests.
using EnvironmentCreator =
    std::function<HRESULT(PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

// Reads the version of the runtime the loader would start (GetAvailableCoreWebView2-
// BrowserVersionString for the installed runtime), as a CoTaskMemAlloc'ed string.
using VersionReader = std::function<HRESULT(LPWSTR* version)>;

// Compares two runtime versions as the loader does (CompareBrowserVersions): below zero when the
// first is older.
using VersionComparer = std::function<HRESULT(PCWSTR first, PCWSTR second, int* result)>;

// The loader's exports the program uses.
struct LoaderExports {
  EnvironmentCreator create;
  VersionReader version;
  VersionComparer compare;
};

// Why no environment can be had. `runtime_missing` covers both a missing loader DLL and a
// machine without the WebView2 Runtime: the user's remedy is the same.
struct LoaderFailure {
  bool runtime_missing = false;
  std::string text;
};

// WebView2Loader.dll from the program's own folder (and nowhere else), loaded at run time so that
// the program starts without it. The DLL stays loaded for the life of the process.
std::variant<LoaderExports, LoaderFailure> load_webview2_loader();

// How the view gets the loader's exports: load_webview2_loader, or a test double's.
using LoaderSource = std::function<std::variant<LoaderExports, LoaderFailure>()>;

// The HRESULT that a loader answers, creating an environment, when no runtime is installed.
inline constexpr HRESULT runtime_not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// What the version export answers where a runtime was installed and has been removed.
inline constexpr HRESULT runtime_uninstalled = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);

}  // namespace zentick::platform::windows::webview2
