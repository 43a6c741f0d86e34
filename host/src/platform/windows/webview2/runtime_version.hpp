#pragma once

#include <string>
#include <variant>

#include "platform/windows/webview2/loader.hpp"

namespace zentick::platform::windows::webview2 {

// The oldest runtime the program is tested with: the first with ICoreWebView2EnvironmentOptions4,
// which registers the own scheme (an older runtime ignores the registration and shows a blank
// page). The installer reads this line too, so there is one number for both.
#define ZENTICK_WEBVIEW2_MINIMUM_RUNTIME L"110.0.1587.40"
inline constexpr const wchar_t* minimum_runtime_version = ZENTICK_WEBVIEW2_MINIMUM_RUNTIME;

// The version of the runtime the loader would start, when it is `minimum` or newer. Otherwise
// why not: a runtime that is missing, uninstalled, older, or whose version cannot be read or
// compared all count as missing (the user's remedy is the same: install or update it).
std::variant<std::string, LoaderFailure> check_runtime_version(
    const LoaderExports& loader, const wchar_t* minimum = minimum_runtime_version);

}  // namespace zentick::platform::windows::webview2
