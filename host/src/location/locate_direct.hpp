#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/answer.hpp"
#include "net/http_client.hpp"
#include "runtime/runtime.hpp"

namespace zentick::location {

// The HTTP client settings of one locate_direct call.
net::HttpSettings direct_location_http_settings();

struct DirectLocationSettings {
  // An HTTPS IP-geolocation service: GET answers {"ret":"ok","data":{"location":[...]}} with
  // the place names in Chinese (country, province, city, ...).
  std::string ip_lookup_url = "https://myip.ipip.net/json";
  // The Open-Meteo geocoding search; the query is appended to it.
  std::string geocode_search_url = "https://geocoding-api.open-meteo.com/v1/search";
  net::HttpSettings http = direct_location_http_settings();
};

struct DirectLocation {
  std::string city;  // as the IP service gave it
  double latitude = 0;
  double longitude = 0;
};

// The steps of one call, each on the bytes of one answer.

// The city named by an IP-lookup body, or nothing when the body does not read, `ret` is not
// exactly "ok", the place list is missing or no candidate entry counts.
std::optional<std::string> city_from_ip_lookup(std::string_view body);

// `search_url` with the geocoding query for `city`.
std::string geocode_request_url(std::string_view search_url, std::string_view city);

// The location from a geocoding body: the first result's coordinates with `city` as given, or
// nothing when the body does not read, holds no result, or the first lacks a coordinate.
std::optional<DirectLocation> location_from_geocode(std::string city, std::string_view body);

// {"city", "latitude", "longitude"} in that order, or null.
bridge::Json to_json(const std::optional<DirectLocation>& location);

// The locate_direct command: one client per call, two requests one after the other, each within
// the settings' total timeout; JSON null for every failure except a client that cannot be built,
// which fails the call with the client's own text.
bridge::AsyncCommand make_locate_direct_command(runtime::Runtime& runtime,
                                                DirectLocationSettings settings,
                                                net::HttpClientFactory make_client);

}  // namespace zentick::location
