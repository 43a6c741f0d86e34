#pragma once

#include <memory>

#include "platform/locator.hpp"

namespace zentick::platform::windows {

// The Windows Runtime location service (Windows.Devices.Geolocation.Geolocator), activated by
// class name; null when the class cannot be activated (not registered, as under Wine, or no
// Windows Runtime at all). Operations complete on the service's own threads through agile,
// free-threaded completion handlers.
std::unique_ptr<LocationService> make_winrt_location_service();

}  // namespace zentick::platform::windows
