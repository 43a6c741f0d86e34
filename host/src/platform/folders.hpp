#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace zentick::platform {

// The per-user base folders. Each is absent when the system cannot name it.
class Folders {
 public:
  virtual ~Folders() = default;
  // Roaming application data: settings that follow the user (the window-state file).
  virtual std::optional<std::filesystem::path> roaming_data() const = 0;
  // Local application data: the web view's profile.
  virtual std::optional<std::filesystem::path> local_data() const = 0;
  // Caches that may be thrown away.
  virtual std::optional<std::filesystem::path> cache() const = 0;
  // The user's temporary folder: where the log goes when the local data folder cannot take it.
  virtual std::optional<std::filesystem::path> temporary() const {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty()) return std::nullopt;
    return folder;
  }
};

}  // namespace zentick::platform
