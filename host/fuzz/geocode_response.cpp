// The geocoding answer reader and the location taken from it: any body a server can send.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "location/locate_direct.hpp"
#include "location/service_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto read = zentick::location::read_geocode_response(body);
  const auto location = zentick::location::location_from_geocode("城", body);
  if (location) {
    // Coordinates come from the first result of a readable answer, unchanged.
    if (!read || !read->results || read->results->empty()) std::abort();
    const auto& first = read->results->front();
    if (first.latitude != location->latitude || first.longitude != location->longitude) {
      std::abort();
    }
    if (!std::isfinite(location->latitude) || !std::isfinite(location->longitude)) std::abort();
    (void)zentick::location::to_json(location).dump();
  }
  return 0;
}
