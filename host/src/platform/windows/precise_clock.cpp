#include "platform/windows/precise_clock.hpp"

#include <windows.h>

#include "time/wall_clock.hpp"

namespace zentick::platform::windows {

std::uint64_t precise_unix_millis_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return time::unix_millis_from_file_time(ticks);
}

}  // namespace zentick::platform::windows
