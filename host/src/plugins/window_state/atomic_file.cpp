#include "plugins/window_state/atomic_file.hpp"

#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace zentick::plugins {
namespace {

// A name of its own per call, so two programs saving at once never write the same temporary file.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::random_device seed;
  std::uniform_int_distribution<unsigned long long> pick;
  static constexpr char digits[] = "0123456789abcdef";
  std::string suffix = ".tmp-";
  for (auto value = pick(seed); suffix.size() < 5 + 16; value >>= 4) suffix += digits[value & 15];
  std::filesystem::path temporary = target;
  temporary += suffix;
  return temporary;
}

}  // namespace

FileOps system_file_ops() {
  return FileOps{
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

}  // namespace zentick::plugins
