#pragma once

// The controller's and the view's options that only newer runtimes have: each is used where the
// runtime answers for its interface, and left out (or done the older way) where it does not.

#include <windows.h>

#include <WebView2.h>

#include <string>

namespace zentick::platform::windows::webview2 {

// Scales the page by the monitor's DPI alone, at dpi/96. Left to itself the view multiplies in the
// user's text-size setting as well, and the page then overflows a window sized by DPI. S_OK where
// the runtime cannot be told (it keeps its own scale).
HRESULT take_over_scale(ICoreWebView2Controller* controller, UINT dpi);
// The scale after a DPI change; nothing where the runtime has no such setting.
HRESULT follow_dpi(ICoreWebView2Controller* controller, UINT dpi);

// Files and text dragged in from other programs are not the widget's to open.
HRESULT refuse_external_drops(ICoreWebView2Controller* controller);

// Hands every request for `uri` (a wildcard pattern) to the WebResourceRequested handler: those
// of the page's workers too, where the runtime can tell them apart; documents' alone elsewhere.
HRESULT filter_own_requests(ICoreWebView2* view, const std::wstring& uri);

// After a resume from sleep a view can stay blank until it is shown and placed again.
void nudge_after_resume(ICoreWebView2Controller* controller, const RECT& bounds);

}  // namespace zentick::platform::windows::webview2
