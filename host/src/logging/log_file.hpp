#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "time/wall_clock.hpp"

namespace zentick::logging {

// Where the program's own events go: one line of text each, never page data or a command's
// content.
using Log = std::function<void(std::string_view line)>;

struct RotationLimits {
  std::uintmax_t max_bytes = 256 * 1024;  // per file
  int files = 2;                          // the current one and the older ones, together
};

// Whether a log file of `size` bytes is set aside before a record of `record` bytes is added:
// when the record would take it past `max_bytes`. An empty file always takes the record.
bool must_rotate(std::uintmax_t size, std::size_t record, std::uintmax_t max_bytes);

// The name of kept file `index` of `file`: the file itself for 0, then "<name>.1", "<name>.2"...
std::filesystem::path kept_file(const std::filesystem::path& file, int index);

// One record: the UTC time to the millisecond, a space, the text on one line (line breaks and
// other control characters become spaces, and a text past `max_text` bytes is cut), and "\n".
std::string log_record(std::uint64_t unix_millis, std::string_view text,
                       std::size_t max_text = 1024);

// The first of `candidates` that can be written (its folder made when missing, the file opened
// for appending), or none when no candidate can.
std::optional<std::filesystem::path> writable_file(
    const std::vector<std::filesystem::path>& candidates);

// A log file that keeps itself small: before a record would take it past the limit, the file
// becomes "<name>.1" (and so on, the oldest going), and a new one begins. The folder is made
// when missing. Failures to write are ignored: a log never stops the program. Safe to use from
// any thread.
class LogFile {
 public:
  LogFile(std::filesystem::path file, time::WallClock clock, RotationLimits limits = {});
  void write(std::string_view text);
  const std::filesystem::path& path() const { return file_; }

 private:
  void rotate();

  std::filesystem::path file_;
  time::WallClock clock_;
  RotationLimits limits_;
  std::mutex mutex_;
};

}  // namespace zentick::logging
