#include "location/service_answers.hpp"

#include "net/strict_json.hpp"

namespace zentick::location {
namespace {

namespace json = net::strict_json;

std::optional<std::vector<std::string>> read_strings(const json::Value& value) {
  return json::read_array(value, json::read_string);
}

std::optional<IpLookupData> read_ip_lookup_data(const json::Value& value) {
  const json::Object* object = value.as_object();
  if (object == nullptr) return std::nullopt;
  IpLookupData data;
  if (!json::read_member(*object, "location", data.location, read_strings)) return std::nullopt;
  return data;
}

std::optional<GeocodeResult> read_geocode_result(const json::Value& value) {
  const json::Object* object = value.as_object();
  if (object == nullptr) return std::nullopt;
  GeocodeResult result;
  if (!json::read_member(*object, "latitude", result.latitude, json::read_number) ||
      !json::read_member(*object, "longitude", result.longitude, json::read_number)) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::vector<GeocodeResult>> read_geocode_results(const json::Value& value) {
  return json::read_array(value, read_geocode_result);
}

}  // namespace

std::optional<IpLookupResponse> read_ip_lookup_response(std::string_view body) {
  const std::optional<json::Value> document = json::parse(body);
  const json::Object* object = document ? document->as_object() : nullptr;
  if (object == nullptr) return std::nullopt;
  IpLookupResponse response;
  if (!json::read_member(*object, "ret", response.ret, json::read_string) ||
      !json::read_member(*object, "data", response.data, read_ip_lookup_data)) {
    return std::nullopt;
  }
  return response;
}

std::optional<GeocodeResponse> read_geocode_response(std::string_view body) {
  const std::optional<json::Value> document = json::parse(body);
  const json::Object* object = document ? document->as_object() : nullptr;
  if (object == nullptr) return std::nullopt;
  GeocodeResponse response;
  if (!json::read_member(*object, "results", response.results, read_geocode_results)) {
    return std::nullopt;
  }
  return response;
}

}  // namespace zentick::location
