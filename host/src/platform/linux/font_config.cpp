#include "platform/linux/font_config.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "config/identity.hpp"
#include "platform/running_program.hpp"

namespace zentick::platform::linux_host {

std::optional<std::filesystem::path> font_config_beside(const std::filesystem::path& program) {
  const std::filesystem::path file = program.parent_path().parent_path() / "share" /
                                     std::string(config::identity.identifier) /
                                     "zentick-fonts.conf";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

void apply_font_config() {
  const auto program = running_program_path();
  if (!program) return;
  if (const auto file = font_config_beside(*program)) {
    setenv("FONTCONFIG_FILE", file->c_str(), 0);
  }
}

}  // namespace zentick::platform::linux_host
