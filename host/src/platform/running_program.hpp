#pragma once

#include <filesystem>
#include <optional>

namespace zentick::platform {

// The absolute path of the program file of this process; empty when the system cannot say.
std::optional<std::filesystem::path> running_program_path();

}  // namespace zentick::platform
