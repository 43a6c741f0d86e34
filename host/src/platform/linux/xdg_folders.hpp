#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/folders.hpp"

namespace zentick::platform::linux_host {

// Reads one environment variable; absent when unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
Environment process_environment();

// The XDG base folders: $XDG_CONFIG_HOME (else ~/.config) for roaming data, $XDG_DATA_HOME (else
// ~/.local/share) for local data, $XDG_CACHE_HOME (else ~/.cache) for caches. A variable that is
// empty or not an absolute path is ignored, as the XDG rules ask.
class XdgFolders : public Folders {
 public:
  explicit XdgFolders(Environment environment = process_environment())
      : environment_(std::move(environment)) {}

  std::optional<std::filesystem::path> roaming_data() const override;
  std::optional<std::filesystem::path> local_data() const override;
  std::optional<std::filesystem::path> cache() const override;

 private:
  std::optional<std::filesystem::path> base(std::string_view variable,
                                            std::string_view fallback) const;
  Environment environment_;
};

}  // namespace zentick::platform::linux_host
