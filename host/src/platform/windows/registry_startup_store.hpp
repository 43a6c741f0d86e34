#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/startup_store.hpp"

namespace zentick::platform::windows {

// The registry calls the store makes, one seam so a test can make any of them fail (Wine enforces
// no access rights, so a refused write can only be simulated).
struct RegistryCalls {
  std::function<std::remove_pointer_t<decltype(&RegCreateKeyExW)>> create_key = RegCreateKeyExW;
  std::function<std::remove_pointer_t<decltype(&RegOpenKeyExW)>> open_key = RegOpenKeyExW;
  std::function<std::remove_pointer_t<decltype(&RegSetValueExW)>> set_value = RegSetValueExW;
  std::function<std::remove_pointer_t<decltype(&RegDeleteValueW)>> delete_value = RegDeleteValueW;
  std::function<std::remove_pointer_t<decltype(&RegQueryValueExW)>> query_value = RegQueryValueExW;
};

// The roots the two scopes live under: the machine and user hives, or test keys standing in
// for them.
struct RegistryRoots {
  HKEY machine = HKEY_LOCAL_MACHINE;
  HKEY user = HKEY_CURRENT_USER;
};

inline constexpr const wchar_t* run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* approved_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value's data: the program's full path in double quotes and one space (the entry has no
// launch arguments).
std::wstring run_value_data(const StartupEntry& entry);

// Start at login in the registry: a REG_SZ value under Run, and the 12-byte REG_BINARY approval
// (02 and eleven 00) under StartupApproved\Run, which is written only where that key exists.
class RegistryStartupStore final : public StartupStore {
 public:
  explicit RegistryStartupStore(RegistryRoots roots = {}, RegistryCalls calls = {})
      : roots_(roots), calls_(std::move(calls)) {}

  std::optional<StartupError> set_entry(StartupScope scope, const StartupEntry& entry) override;
  std::optional<StartupError> set_approved(StartupScope scope, const std::string& name) override;
  std::optional<StartupError> remove_entry(StartupScope scope, const std::string& name) override;
  std::variant<bool, StartupError> read_entry(StartupScope scope, const std::string& name) override;
  std::variant<bool, StartupError> read_approval(StartupScope scope,
                                                 const std::string& name) override;

 private:
  HKEY root(StartupScope scope) const;

  RegistryRoots roots_;
  RegistryCalls calls_;
};

}  // namespace zentick::platform::windows
