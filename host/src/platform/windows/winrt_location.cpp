#include "platform/windows/winrt_location.hpp"

#include <windows.h>

#include <objbase.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "zentick.geolocation.h"

namespace zentick::platform::windows {
namespace {

namespace wf = ABI::Windows::Foundation;
namespace geo = ABI::Windows::Devices::Geolocation;
using Microsoft::WRL::ComPtr;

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

// A completion handler that is callable from any thread: agile, with the free-threaded
// marshaller behind IMarshal. It only passes the finished operation on. COM objects end through
// Release, never through a base-class destructor, so the interface's lack of one is by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Result>
class CompletedHandler final : public wf::IAsyncOperationCompletedHandler<Result> {
 public:
  using Operation = wf::IAsyncOperation<Result>;
  using Done = std::function<void(Operation*, AsyncStatus)>;

  static ComPtr<CompletedHandler> make(Done done) {
    ComPtr<CompletedHandler> handler;
    handler.Attach(new CompletedHandler(std::move(done)));
    if (FAILED(CoCreateFreeThreadedMarshaler(handler.Get(), &handler->marshaler_))) {
      handler->marshaler_.Reset();
    }
    return handler;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IAgileObject) ||
        iid == __uuidof(wf::IAsyncOperationCompletedHandler<Result>)) {
      *out = static_cast<wf::IAsyncOperationCompletedHandler<Result>*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == __uuidof(IMarshal) && marshaler_) return marshaler_->QueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Operation* operation, AsyncStatus status) override {
    Done done;
    {
      std::lock_guard lock(mutex_);
      done.swap(done_);
    }
    if (done) done(operation, status);
    return S_OK;
  }

 private:
  explicit CompletedHandler(Done done) : done_(std::move(done)) {}

  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  Done done_;
  ComPtr<IUnknown> marshaler_;
};
#pragma GCC diagnostic pop

// Awaits an operation without blocking a thread: a finished operation answers at once; a
// running one gets the handler, and its status is read again afterwards so that a completion in
// between is not lost. `finish` runs exactly once, with the results of a completed operation or
// with nothing.
template <class Result, class Value>
void await(ComPtr<wf::IAsyncOperation<Result>> operation,
           std::function<void(std::optional<Value>)> finish) {
  using Operation = wf::IAsyncOperation<Result>;
  auto answer = std::make_shared<std::function<void(std::optional<Value>)>>(std::move(finish));
  auto once = std::make_shared<std::once_flag>();
  auto settle = [answer, once](Operation* op, AsyncStatus status) {
    std::call_once(*once, [&] {
      std::optional<Value> value;
      Value results{};
      if (status == AsyncStatus::Completed && op && SUCCEEDED(op->GetResults(&results))) {
        value = std::move(results);
      }
      (*answer)(std::move(value));
    });
  };

  ComPtr<IAsyncInfo> info;
  AsyncStatus status = AsyncStatus::Error;
  if (FAILED(operation.As(&info)) || FAILED(info->get_Status(&status))) {
    settle(nullptr, AsyncStatus::Error);
    return;
  }
  if (status != AsyncStatus::Started) {
    settle(operation.Get(), status);
    return;
  }
  auto handler = CompletedHandler<Result>::make(settle);
  if (FAILED(operation->put_Completed(handler.Get()))) {
    settle(nullptr, AsyncStatus::Error);
    return;
  }
  if (SUCCEEDED(info->get_Status(&status)) && status != AsyncStatus::Started) {
    settle(operation.Get(), status);
  }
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
