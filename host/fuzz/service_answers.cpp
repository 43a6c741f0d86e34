// libFuzzer target for the readers of the IP-lookup and geocoding answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "location/locate_direct.hpp"
#include "location/service_answers.hpp"
#include "net/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool strict = zentick::net::strict_json::parse(body).has_value();
  // Whatever the strict reader takes must be JSON to the ordinary reader as well.
  if (strict && !nlohmann::json::accept(body)) std::abort();

  (void)zentick::location::read_ip_lookup_response(body);
  (void)zentick::location::read_geocode_response(body);
  if (const auto city = zentick::location::city_from_ip_lookup(body)) {
    (void)zentick::location::geocode_request_url("https://geo.invalid/v1/search", *city);
    (void)zentick::location::location_from_geocode(*city, body);
  }
  return 0;
}
