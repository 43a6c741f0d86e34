#pragma once

#include "platform/folders.hpp"

#include <filesystem>
#include <optional>

namespace zentick::platform::windows {

// The per-user known folders. Windows keeps no separate cache root: caches go under the local
// application data, as the web view's own do.
class WindowsFolders final : public Folders {
 public:
  std::optional<std::filesystem::path> roaming_data() const override;
  std::optional<std::filesystem::path> local_data() const override;
  std::optional<std::filesystem::path> cache() const override;
};

}  // namespace zentick::platform::windows
