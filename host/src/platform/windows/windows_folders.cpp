#include "platform/windows/windows_folders.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>

namespace zentick::platform::windows {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && path && *path) folder = std::filesystem::path(path);
  CoTaskMemFree(path);  // also when the call failed
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> WindowsFolders::roaming_data() const {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> WindowsFolders::local_data() const {
  return known_folder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> WindowsFolders::cache() const {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace zentick::platform::windows
