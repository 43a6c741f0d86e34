#include "platform/windows/webview2/environment_options.hpp"

#include "platform/windows/com_object.hpp"

#include <algorithm>
#include <utility>

namespace zentick::platform::windows::webview2 {
namespace {

using Microsoft::WRL::ComPtr;

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

HRESULT copy_out(BOOL value, BOOL* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

class SchemeRegistration final
    : public ComObject<Implements<ICoreWebView2CustomSchemeRegistration,
                                  IID_ICoreWebView2CustomSchemeRegistration>> {
 public:
  explicit SchemeRegistration(SchemeSettings settings) : settings_(std::move(settings)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return copy_out(settings_.name, name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    return copy_out(treat_as_secure_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    treat_as_secure_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    const auto& list = settings_.allowed_origins;
    if (list.empty()) return S_OK;
    auto* array = static_cast<LPWSTR*>(CoTaskMemAlloc(list.size() * sizeof(LPWSTR)));
    if (!array) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (FAILED(copy_out(list[i], &array[i]))) {
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(array[j]);
        CoTaskMemFree(array);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(list.size());
    *origins = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count && !origins) return E_POINTER;
    settings_.allowed_origins.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    return copy_out(has_authority_, value);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    has_authority_ = value;
    return S_OK;
  }

 private:
  ~SchemeRegistration() override = default;
  SchemeSettings settings_;
  BOOL treat_as_secure_ = TRUE;
  BOOL has_authority_ = TRUE;
};

class Options final
    : public ComObject<
          Implements<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions>,
          Implements<ICoreWebView2EnvironmentOptions4, IID_ICoreWebView2EnvironmentOptions4>> {
 public:
  Options(ComPtr<ICoreWebView2CustomSchemeRegistration> scheme, std::wstring target_version,
          std::wstring arguments)
      : arguments_(std::move(arguments)), target_version_(std::move(target_version)) {
    schemes_.push_back(std::move(scheme));
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return copy_out(single_sign_on_, allow);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!array) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      array[i] = schemes_[i].Get();
      array[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count && !registrations) return E_POINTER;
    schemes_.assign(registrations, registrations + count);
    return S_OK;
  }

 private:
  ~Options() override = default;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
  std::wstring arguments_, language_, target_version_;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const SchemeSettings& scheme,
                                                                 std::wstring target_version,
                                                                 std::wstring arguments) {
  ComPtr<ICoreWebView2CustomSchemeRegistration> registration;
  registration.Attach(new SchemeRegistration(scheme));
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(
      new Options(std::move(registration), std::move(target_version), std::move(arguments)));
  return options;
}

}  // namespace zentick::platform::windows::webview2
