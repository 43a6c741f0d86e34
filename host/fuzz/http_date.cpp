// The HTTP-date parser of the Date-header fallback. Every accepted date must name a moment from
// 1970 to 9999 that reads back the same when written as an IMF-fixdate.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "time/http_date.hpp"

namespace {

constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view imf_fixdate(std::int64_t seconds, char (&out)[64]) {
  using namespace std::chrono;
  const sys_days days{std::chrono::days{seconds / 86'400}};
  const year_month_day date{days};
  const std::int64_t in_day = seconds % 86'400;
  const int length = std::snprintf(
      out, sizeof out, "%s, %02u %s %04d %02d:%02d:%02d GMT", weekdays[weekday{days}.c_encoding()],
      static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
      static_cast<int>(date.year()), static_cast<int>(in_day / 3600),
      static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  return {out, static_cast<std::size_t>(length)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto seconds = zentick::time::parse_http_date(text);
  if (!seconds) return 0;
  if (*seconds < 0 || *seconds > 253'402'300'799) std::abort();
  char buffer[64];
  if (zentick::time::parse_http_date(imf_fixdate(*seconds, buffer)) != seconds) std::abort();
  return 0;
}
