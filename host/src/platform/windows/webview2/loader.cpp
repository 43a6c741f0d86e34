#include "platform/windows/webview2/loader.hpp"

#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows::webview2 {
namespace {

using CreateWithOptions = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
using Compare = HRESULT(STDAPICALLTYPE*)(PCWSTR first, PCWSTR second, int* result);

}  // namespace

std::variant<LoaderExports, LoaderFailure> load_webview2_loader() {
  // The application folder only: a DLL of that name elsewhere on the search path is not ours.
  HMODULE module =
      LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!module) {
    return LoaderFailure{true, "cannot load WebView2Loader.dll: " + error_text(GetLastError())};
  }
  FARPROC found[3] = {};
  const char* const names[3] = {"CreateCoreWebView2EnvironmentWithOptions",
                                "GetAvailableCoreWebView2BrowserVersionString",
                                "CompareBrowserVersions"};
  for (int i = 0; i < 3; ++i) {
    found[i] = GetProcAddress(module, names[i]);
    if (!found[i]) {
      const std::string text =
          std::string("WebView2Loader.dll has no ") + names[i] + ": " + error_text(GetLastError());
      FreeLibrary(module);
      return LoaderFailure{true, text};
    }
  }
  // GetProcAddress gives every export one type; these are the ones the SDK header declares.
  const auto create = reinterpret_cast<CreateWithOptions>(reinterpret_cast<void*>(found[0]));
  const auto version = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(found[1]));
  const auto compare = reinterpret_cast<Compare>(reinterpret_cast<void*>(found[2]));
  // The installed runtime: no browser folder of our own.
  return LoaderExports{
      .create =
          [create](PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
            return create(nullptr, user_data_folder, options, handler);
          },
      .version = [version](LPWSTR* text) { return version(nullptr, text); },
      .compare = [compare](PCWSTR first, PCWSTR second,
                           int* result) { return compare(first, second, result); },
  };
}

}  // namespace zentick::platform::windows::webview2
