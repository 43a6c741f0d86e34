#pragma once

#include <cstdint>

namespace zentick::platform::windows {

// The wall clock from GetSystemTimePreciseAsFileTime, as whole milliseconds since 1970; 0 for a
// clock set before 1970. This is the `time::WallClock` of the Windows program.
std::uint64_t precise_unix_millis_now();

}  // namespace zentick::platform::windows
