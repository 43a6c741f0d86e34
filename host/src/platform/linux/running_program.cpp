#include "platform/running_program.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/linux/program_link.hpp"

namespace zentick::platform {
namespace linux_host {

std::optional<std::filesystem::path> program_path_from_link(const std::filesystem::path& link) {
  std::error_code error;
  auto path = std::filesystem::read_symlink(link, error);
  if (error || !path.is_absolute()) return std::nullopt;
  constexpr std::string_view deleted = " (deleted)";
  const std::string text = path.string();
  if (text.ends_with(deleted) && !std::filesystem::exists(path, error)) {
    return std::filesystem::path(text.substr(0, text.size() - deleted.size()));
  }
  return path;
}

}  // namespace linux_host

// The platform interface's function, as this backend answers it.
std::optional<std::filesystem::path> running_program_path() {
  return linux_host::program_path_from_link("/proc/self/exe");
}

}  // namespace zentick::platform
