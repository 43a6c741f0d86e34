#include "platform/running_program.hpp"

#include <system_error>

namespace zentick::platform {

std::optional<std::filesystem::path> running_program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace zentick::platform
