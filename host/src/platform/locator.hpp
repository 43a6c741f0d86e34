#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace zentick::platform {

// Whether the program may read the position; the values of Windows' GeolocationAccessStatus.
enum class LocationAccess { unspecified = 0, allowed = 1, denied = 2 };

// The accuracy asked of a locator; the values of Windows' PositionAccuracy.
enum class PositionAccuracy { standard = 0, high = 1 };

// A position as the service reported it. Coordinates are degrees and may be non-finite when the
// service says so.
struct GeoPosition {
  double latitude = 0;
  double longitude = 0;
};

// Completion handlers of the operations below. A service may call one on any thread of its own,
// inside the call that started the operation, long after the caller stopped waiting, or never;
// it calls each at most once.
using AccessHandler = std::function<void(LocationAccess)>;
// Empty: the read failed, was cancelled, or its result could not be read.
using PositionHandler = std::function<void(std::optional<GeoPosition>)>;

// One locator made for one command call.
class Locator {
 public:
  virtual ~Locator() = default;

  // Starts one position read. The caller never cancels a read; destroying the locator is how it
  // lets go of one still outstanding. The destructor must not wait for the read, and the read may
  // still complete afterwards, or never.
  virtual void read_position(PositionHandler done) = 0;
};

// The system's location service, as seen by one command call.
class LocationService {
 public:
  virtual ~LocationService() = default;

  // Asks whether the program may read the position. A request that cannot be made or whose result
  // cannot be read reports `unspecified`.
  virtual void request_access(AccessHandler done) = 0;

  // A new locator with the desired accuracy, or null when none can be made. A service that cannot
  // apply the accuracy still returns the locator.
  virtual std::unique_ptr<Locator> create_locator(PositionAccuracy desired) = 0;
};

}  // namespace zentick::platform
