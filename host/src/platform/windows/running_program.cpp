#include "platform/running_program.hpp"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zentick::platform {

std::optional<std::filesystem::path> running_program_path() {
  // Paths may exceed MAX_PATH; grow until the whole name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

}  // namespace zentick::platform
