#include "platform/windows/webview2/view_options.hpp"

#include <wrl/client.h>

namespace zentick::platform::windows::webview2 {
namespace {

using Microsoft::WRL::ComPtr;

// The object's `Interface` (named by `iid`), or null where the runtime predates it.
template <class Interface>
ComPtr<Interface> newer(IUnknown* object, const IID& iid) {
  ComPtr<Interface> found;
  if (!object ||
      FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(found.GetAddressOf()))))
    return nullptr;
  return found;
}

double scale_of(UINT dpi) {
  return (dpi ? dpi : 96) / 96.0;
}

}  // namespace

HRESULT take_over_scale(ICoreWebView2Controller* controller, UINT dpi) {
  const auto controller3 =
      newer<ICoreWebView2Controller3>(controller, IID_ICoreWebView2Controller3);
  if (!controller3) return S_OK;
  if (const HRESULT r = controller3->put_ShouldDetectMonitorScaleChanges(FALSE); FAILED(r))
    return r;
  return controller3->put_RasterizationScale(scale_of(dpi));
}

HRESULT follow_dpi(ICoreWebView2Controller* controller, UINT dpi) {
  const auto controller3 =
      newer<ICoreWebView2Controller3>(controller, IID_ICoreWebView2Controller3);
  return controller3 ? controller3->put_RasterizationScale(scale_of(dpi)) : S_OK;
}

HRESULT refuse_external_drops(ICoreWebView2Controller* controller) {
  const auto controller4 =
      newer<ICoreWebView2Controller4>(controller, IID_ICoreWebView2Controller4);
  return controller4 ? controller4->put_AllowExternalDrop(FALSE) : S_OK;
}

HRESULT filter_own_requests(ICoreWebView2* view, const std::wstring& uri) {
  if (const auto view22 = newer<ICoreWebView2_22>(view, IID_ICoreWebView2_22)) {
    return view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  }
  return view->AddWebResourceRequestedFilter(uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

void nudge_after_resume(ICoreWebView2Controller* controller, const RECT& bounds) {
  if (!controller) return;
  controller->put_IsVisible(FALSE);
  controller->put_IsVisible(TRUE);
  controller->put_Bounds(bounds);
}

}  // namespace zentick::platform::windows::webview2
