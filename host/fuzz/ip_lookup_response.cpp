// The IP-lookup answer reader and the city choice on top of it: any body a server can send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "location/locate_direct.hpp"
#include "location/service_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto read = zentick::location::read_ip_lookup_response(body);
  if (read != zentick::location::read_ip_lookup_response(body)) std::abort();  // deterministic
  const auto city = zentick::location::city_from_ip_lookup(body);
  // A city comes only from a readable answer whose status is exactly "ok".
  if (city && (!read || read->ret != "ok" || city->empty())) std::abort();
  return 0;
}
