#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace zentick::testing {

// The IMF-fixdate of the wall clock now, moved by `shift_s` seconds.
inline std::string http_date_from_now(std::int64_t shift_s = 0) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) +
                        static_cast<std::time_t>(shift_s);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

}  // namespace zentick::testing
