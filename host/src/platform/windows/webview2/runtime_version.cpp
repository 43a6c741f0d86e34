#include "platform/windows/webview2/runtime_version.hpp"

#include <objbase.h>

#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows::webview2 {

std::variant<std::string, LoaderFailure> check_runtime_version(const LoaderExports& loader,
                                                               const wchar_t* minimum) {
  if (!loader.version || !loader.compare)
    return LoaderFailure{true, "the loader cannot tell the runtime's version"};
  LPWSTR text = nullptr;
  const HRESULT read = loader.version(&text);
  const std::string version = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  if (FAILED(read)) {
    // Missing and uninstalled are the usual answers; any other one still leaves no runtime.
    return LoaderFailure{true, "no WebView2 Runtime: " + hresult_text(read)};
  }
  if (version.empty()) return LoaderFailure{true, "no WebView2 Runtime is installed"};
  int order = 0;
  const std::wstring wide = widen(version);
  const HRESULT compared = loader.compare(wide.c_str(), minimum, &order);
  if (FAILED(compared)) {
    return LoaderFailure{true, "the WebView2 Runtime's version \"" + version +
                                   "\" cannot be read: " + hresult_text(compared)};
  }
  if (order < 0) {
    return LoaderFailure{true,
                         "the WebView2 Runtime " + version + " is older than " + narrow(minimum)};
  }
  return version;
}

}  // namespace zentick::platform::windows::webview2
