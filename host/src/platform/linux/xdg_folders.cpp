#include "platform/linux/xdg_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zentick::platform::linux_host {
namespace {

std::optional<std::filesystem::path> absolute(std::optional<std::string> value) {
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// The home folder from the password database, for a process started without $HOME.
std::optional<std::filesystem::path> home_from_passwd() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::nullopt;
  }
  return absolute(std::string(found->pw_dir));
}

}  // namespace

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> XdgFolders::base(std::string_view variable,
                                                      std::string_view fallback) const {
  if (auto set = absolute(environment_(variable))) return set;
  auto home = absolute(environment_("HOME"));
  if (!home) home = home_from_passwd();
  if (!home) return std::nullopt;
  return *home / fallback;
}

std::optional<std::filesystem::path> XdgFolders::roaming_data() const {
  return base("XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> XdgFolders::local_data() const {
  return base("XDG_DATA_HOME", ".local/share");
}
std::optional<std::filesystem::path> XdgFolders::cache() const {
  return base("XDG_CACHE_HOME", ".cache");
}

}  // namespace zentick::platform::linux_host
