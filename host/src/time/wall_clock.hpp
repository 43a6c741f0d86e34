#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zentick::time {

// Reads the wall clock as whole milliseconds since 1970-01-01 00:00 UTC. Injected wherever the
// offset is measured, so a backend can supply a finer clock and a test can fake one.
using WallClock = std::function<std::uint64_t()>;

// Milliseconds since 1970 of a system-clock reading, rounded down; 0 before 1970.
std::uint64_t unix_millis_from(std::chrono::system_clock::time_point reading);

// Milliseconds since 1970 of a Windows file time (100-ns units since 1601-01-01 UTC), rounded
// down; 0 before 1970.
std::uint64_t unix_millis_from_file_time(std::uint64_t hundred_ns_since_1601);

// The wall clock at the standard library's finest resolution.
std::uint64_t unix_millis_now();

}  // namespace zentick::time
