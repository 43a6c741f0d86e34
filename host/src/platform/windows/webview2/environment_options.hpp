#pragma once

#include <windows.h>

#include <WebView2.h>
#include <wrl/client.h>

#include <string>
#include <vector>

namespace zentick::platform::windows::webview2 {

// The environment options: the SDK's own helper class needs WRL parts that mingw lacks, so the
// two interfaces the program needs are implemented here. Everything is left at the runtime's
// defaults except the target version (the SDK's, as the helper sets it), one custom scheme and
// the browser's extra arguments.
struct SchemeSettings {
  std::wstring name;                          // "zentick"
  std::vector<std::wstring> allowed_origins;  // origins that may request it with an Origin header
};

// The browser's extra command line, every switch in this one place. Changing it between versions
// makes creation fail with ERROR_INVALID_STATE while an older browser process still runs on the
// profile; the view's retry covers that.
//   --enable-aggressive-domstorage-flushing: local storage (all of the user's countdowns, city
//     and preferences) is written to disk soon, not at some later idle time.
//   msWebOOUI, msPdfOOUI: Edge's mini-menus over a text selection.
//   msSmartScreenProtection: a reputation lookup the page, served from memory, never needs.
//   CalculateNativeWinOcclusion: occlusion tracking, known to leave a restored window blank.
inline constexpr const wchar_t* browser_arguments =
    L"--enable-aggressive-domstorage-flushing "
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion";

// Options that register `scheme` as a secure scheme with an authority ("zentick://app/…"), so
// that its pages are a secure context with an origin of their own and local storage, and pass
// `arguments` to the browser.
Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const SchemeSettings& scheme, std::wstring target_version,
    std::wstring arguments = browser_arguments);

}  // namespace zentick::platform::windows::webview2
