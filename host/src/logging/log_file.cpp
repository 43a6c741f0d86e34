#include "logging/log_file.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

namespace zentick::logging {

bool must_rotate(std::uintmax_t size, std::size_t record, std::uintmax_t max_bytes) {
  return size > 0 && size + record > max_bytes;
}

std::filesystem::path kept_file(const std::filesystem::path& file, int index) {
  if (index <= 0) return file;
  std::filesystem::path kept = file;
  kept += ".";
  kept += std::to_string(index);
  return kept;
}

std::string log_record(std::uint64_t unix_millis, std::string_view text, std::size_t max_text) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(unix_millis)));
  const year_month_day date(day);
  const std::uint64_t in_day = unix_millis % (24ull * 60 * 60 * 1000);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u %02u:%02u:%02u.%03uZ ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<unsigned>(in_day / 3600000),
                static_cast<unsigned>(in_day / 60000 % 60),
                static_cast<unsigned>(in_day / 1000 % 60), static_cast<unsigned>(in_day % 1000));
  std::string record(stamp);
  if (text.size() > max_text) text = text.substr(0, max_text);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    record += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  record += '\n';
  return record;
}

std::optional<std::filesystem::path> writable_file(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& file : candidates) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (std::ofstream(file, std::ios::binary | std::ios::app).is_open()) return file;
  }
  return std::nullopt;
}

LogFile::LogFile(std::filesystem::path file, time::WallClock clock, RotationLimits limits)
    : file_(std::move(file)), clock_(std::move(clock)), limits_(limits) {}

void LogFile::write(std::string_view text) {
  const std::string record = log_record(clock_ ? clock_() : 0, text);
  const std::lock_guard lock(mutex_);
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  const std::uintmax_t size = std::filesystem::file_size(file_, error);
  if (!error && must_rotate(size, record.size(), limits_.max_bytes)) rotate();
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
}

void LogFile::rotate() {
  std::error_code error;
  const int oldest = limits_.files - 1;
  if (oldest <= 0) {
    std::filesystem::remove(file_, error);
    return;
  }
  std::filesystem::remove(kept_file(file_, oldest), error);
  for (int index = oldest - 1; index >= 0; --index) {
    std::filesystem::rename(kept_file(file_, index), kept_file(file_, index + 1), error);
  }
}

}  // namespace zentick::logging
