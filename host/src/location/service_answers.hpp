#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two service answers that locate_direct reads, and their strict readers. Only the listed
// fields are read; keys come in any order; unknown keys are skipped whatever their values; a
// listed key given twice, a listed value of the wrong JSON type, or a body that is not exactly
// one JSON object makes the whole answer unreadable (nothing). Absent and null fields are empty.
namespace zentick::location {

struct IpLookupData {
  std::optional<std::vector<std::string>> location;  // place names, in Chinese
  friend bool operator==(const IpLookupData&, const IpLookupData&) = default;
};

struct IpLookupResponse {
  std::optional<std::string> ret;  // status word: "ok" when the lookup worked
  std::optional<IpLookupData> data;
  friend bool operator==(const IpLookupResponse&, const IpLookupResponse&) = default;
};

struct GeocodeResult {
  std::optional<double> latitude;
  std::optional<double> longitude;
  friend bool operator==(const GeocodeResult&, const GeocodeResult&) = default;
};

struct GeocodeResponse {
  std::optional<std::vector<GeocodeResult>> results;
  friend bool operator==(const GeocodeResponse&, const GeocodeResponse&) = default;
};

std::optional<IpLookupResponse> read_ip_lookup_response(std::string_view body);
std::optional<GeocodeResponse> read_geocode_response(std::string_view body);

}  // namespace zentick::location
