#include "time/wall_clock.hpp"

namespace zentick::time {

std::uint64_t unix_millis_from(std::chrono::system_clock::time_point reading) {
  const auto since_epoch = reading.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::uint64_t unix_millis_from_file_time(std::uint64_t hundred_ns_since_1601) {
  // 1601-01-01 to 1970-01-01 in 100-ns units.
  constexpr std::uint64_t epoch_1970 = 116'444'736'000'000'000ULL;
  if (hundred_ns_since_1601 < epoch_1970) return 0;
  return (hundred_ns_since_1601 - epoch_1970) / 10'000;
}

std::uint64_t unix_millis_now() {
  return unix_millis_from(std::chrono::system_clock::now());
}

}  // namespace zentick::time
