#include "platform/windows/winrt_location.hpp"

#include <windows.h>

#include <objbase.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/windows/winrt_await.hpp"
#include "zentick.geolocation.h"

namespace zentick::platform::windows {
namespace {

namespace wf = ABI::Windows::Foundation;
namespace geo = ABI::Windows::Devices::Geolocation;
using Microsoft::WRL::ComPtr;
using winrt::await;

// The class name as a string reference: no allocation, valid for the life of the literal.
class ClassName {
 public:
  ClassName() {
    WindowsCreateStringReference(RuntimeClass_Windows_Devices_Geolocation_Geolocator,
                                 ARRAYSIZE(RuntimeClass_Windows_Devices_Geolocation_Geolocator) - 1,
                                 &header_, &string_);
  }
  HSTRING get() const { return string_; }

 private:
  HSTRING_HEADER header_{};
  HSTRING string_ = nullptr;
};

// RoGetActivationFactory from a thread of the runtime's pool, which has not joined any
// apartment: on CO_E_NOTINITIALIZED the process's multithreaded apartment is made to exist once
// (and kept), then activation is tried again.
template <class Interface>
HRESULT activation_factory(ComPtr<Interface>& factory) {
  const ClassName name;
  HRESULT result = RoGetActivationFactory(name.get(), __uuidof(Interface), &factory);
  if (result == CO_E_NOTINITIALIZED) {
    static std::once_flag mta_once;
    std::call_once(mta_once, [] {
      CO_MTA_USAGE_COOKIE cookie{};
      CoIncrementMTAUsage(&cookie);  // never decremented: the apartment lives as long as we do
    });
    result = RoGetActivationFactory(name.get(), __uuidof(Interface), &factory);
  }
  if (SUCCEEDED(result) && !factory) result = E_POINTER;
  // The error details of a failed call are collected and discarded.
  if (FAILED(result)) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
  }
  return result;
}

class WinRtLocator final : public Locator {
 public:
  explicit WinRtLocator(ComPtr<geo::IGeolocator> locator) : locator_(std::move(locator)) {}

  void read_position(PositionHandler done) override {
    ComPtr<wf::IAsyncOperation<geo::Geoposition*>> operation;
    if (FAILED(locator_->GetGeopositionAsync(&operation)) || !operation) {
      done(std::nullopt);
      return;
    }
    await<geo::Geoposition*, geo::IGeoposition*>(
        operation, [done = std::move(done)](std::optional<geo::IGeoposition*> position) {
          ComPtr<geo::IGeoposition> held;
          held.Attach(position.value_or(nullptr));
          done(read_point(held.Get()));
        });
  }

 private:
  // Geoposition.Coordinate, then IGeocoordinateWithPoint.Point, then Geopoint.Position.
  static std::optional<GeoPosition> read_point(geo::IGeoposition* position) {
    if (!position) return std::nullopt;
    ComPtr<geo::IGeocoordinate> coordinate;
    ComPtr<geo::IGeocoordinateWithPoint> with_point;
    ComPtr<geo::IGeopoint> point;
    geo::BasicGeoposition basic{};
    if (FAILED(position->get_Coordinate(&coordinate)) || !coordinate ||
        FAILED(coordinate.As(&with_point)) || FAILED(with_point->get_Point(&point)) || !point ||
        FAILED(point->get_Position(&basic))) {
      return std::nullopt;
    }
    return GeoPosition{basic.Latitude, basic.Longitude};
  }

  ComPtr<geo::IGeolocator> locator_;  // released with the locator; an outstanding read is not
                                      // cancelled
};

class WinRtLocationService final : public LocationService {
 public:
  explicit WinRtLocationService(ComPtr<geo::IGeolocatorStatics> statics)
      : statics_(std::move(statics)) {}

  void request_access(AccessHandler done) override {
    ComPtr<wf::IAsyncOperation<geo::GeolocationAccessStatus>> operation;
    if (FAILED(statics_->RequestAccessAsync(&operation)) || !operation) {
      done(LocationAccess::unspecified);
      return;
    }
    await<geo::GeolocationAccessStatus, geo::GeolocationAccessStatus>(
        operation, [done = std::move(done)](std::optional<geo::GeolocationAccessStatus> status) {
          if (!status) return done(LocationAccess::unspecified);
          switch (*status) {
            case geo::GeolocationAccessStatus_Allowed:
              return done(LocationAccess::allowed);
            case geo::GeolocationAccessStatus_Denied:
              return done(LocationAccess::denied);
            default:
              return done(LocationAccess::unspecified);
          }
        });
  }

  std::unique_ptr<Locator> create_locator(PositionAccuracy desired) override {
    ComPtr<IActivationFactory> factory;
    ComPtr<IInspectable> instance;
    ComPtr<geo::IGeolocator> locator;
    if (FAILED(activation_factory(factory)) || FAILED(factory->ActivateInstance(&instance)) ||
        !instance || FAILED(instance.As(&locator))) {
      return nullptr;
    }
    // Its outcome is ignored: a locator that keeps its own accuracy still reads positions.
    locator->put_DesiredAccuracy(desired == PositionAccuracy::high ? geo::PositionAccuracy_High
                                                                   : geo::PositionAccuracy_Default);
    return std::make_unique<WinRtLocator>(std::move(locator));
  }

 private:
  ComPtr<geo::IGeolocatorStatics> statics_;
};

}  // namespace

std::unique_ptr<LocationService> make_winrt_location_service() {
  ComPtr<geo::IGeolocatorStatics> statics;
  if (FAILED(activation_factory(statics))) return nullptr;
  return std::make_unique<WinRtLocationService>(std::move(statics));
}

}  // namespace zentick::platform::windows
