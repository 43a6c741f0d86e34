#include "plugins/window_state/atomic_file.hpp"

#include <chrono>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace zentick::plugins {
namespace {

// A temporary file is the target's name, this marker, and 16 lowercase hex digits.
constexpr std::string_view temporary_marker = ".tmp-";
constexpr std::size_t temporary_digits = 16;
constexpr char hex_digits[] = "0123456789abcdef";

// A name of its own per call, so two programs saving at once never write the same temporary file.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::random_device seed;
  std::uniform_int_distribution<unsigned long long> pick;
  std::string suffix(temporary_marker);
  for (auto value = pick(seed); suffix.size() < temporary_marker.size() + temporary_digits;
       value >>= 4) {
    suffix += hex_digits[value & 15];
  }
  std::filesystem::path temporary = target;
  temporary += suffix;
  return temporary;
}

bool is_temporary_of(std::string_view name, std::string_view target_name) {
  if (name.size() != target_name.size() + temporary_marker.size() + temporary_digits) return false;
  if (name.substr(0, target_name.size()) != target_name) return false;
  name.remove_prefix(target_name.size());
  if (name.substr(0, temporary_marker.size()) != temporary_marker) return false;
  name.remove_prefix(temporary_marker.size());
  return name.find_first_not_of(hex_digits) == std::string_view::npos;
}

}  // namespace

FileOps system_file_ops() {
  return FileOps{
      [](const std::filesystem::path& path, std::size_t max_bytes) -> std::optional<std::string> {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
        std::string bytes(max_bytes, '\0');
        try {
          std::ifstream in(path, std::ios::binary);
          if (!in) return std::nullopt;
          in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
          if (in.bad()) return std::nullopt;
          bytes.resize(static_cast<std::size_t>(in.gcount()));
        } catch (const std::exception&) {  // libstdc++ reports a read error by throwing
          return std::nullopt;
        }
        return bytes;
      },
      [](const std::filesystem::path& path) {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        return !error;
      },
      [](const std::filesystem::path& path, std::string_view bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        return !out.fail();
      },
      [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        std::filesystem::rename(from, to, error);
        return !error;
      },
      [](const std::filesystem::path& path) {
        std::error_code error;
        std::filesystem::remove(path, error);
      },
  };
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const FileOps& ops) {
  const auto temporary = temporary_beside(target);
  if (ops.write_new(temporary, bytes) && ops.replace(temporary, target)) return true;
  ops.remove(temporary);
  return false;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  // A save lasts milliseconds: a temporary file written within this span of now may belong to a
  // save in progress in another instance.
  constexpr auto in_use = std::chrono::minutes(1);
  const std::string target_name = target.filename().string();
  const auto now = fs::file_time_type::clock::now();
  std::error_code error;
  std::size_t removed = 0;
  // The error-code forms throughout: a folder that changes while it is read only ends the sweep.
  for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& path = it->path();
    if (!is_temporary_of(path.filename().string(), target_name)) continue;
    // Regular files only, looked at without following links: a link or a folder of that name
    // was not made by a save, and nothing outside this folder is ever touched.
    std::error_code entry_error;
    if (!fs::is_regular_file(it->symlink_status(entry_error)) || entry_error) continue;
    const auto written = fs::last_write_time(path, entry_error);
    if (entry_error || (written > now - in_use && written < now + in_use)) continue;
    // remove() unlinks the name itself: were it swapped for a link meanwhile, only the link goes.
    if (fs::remove(path, entry_error)) ++removed;
  }
  return removed;
}

}  // namespace zentick::plugins
