#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/folders.hpp"
#include "platform/startup_store.hpp"

namespace zentick::platform::linux_host {

// Start at login through XDG autostart: the entry is the desktop file NAME.desktop in the machine
// folder (/etc/xdg/autostart) or the user's folder ($XDG_CONFIG_HOME/autostart). A desktop marks
// an entry off with Hidden=true or X-GNOME-Autostart-enabled=false; such an entry is not
// approved. The approval lives in the entry itself, so set_approved has nothing to do beyond
// writing the entry without those keys. EACCES, EPERM and EROFS are "access denied": a normal
// user cannot write /etc.
class XdgStartupStore : public StartupStore {
 public:
  static constexpr const char* machine_folder_default = "/etc/xdg/autostart";

  XdgStartupStore(std::filesystem::path machine_folder,
                  std::optional<std::filesystem::path> user_folder)
      : machine_folder_(std::move(machine_folder)), user_folder_(std::move(user_folder)) {}

  // The machine folder and <roaming>/autostart.
  static XdgStartupStore for_this_user(
      const Folders& folders, std::filesystem::path machine_folder = machine_folder_default);

  std::optional<StartupError> set_entry(StartupScope scope, const StartupEntry& entry) override;
  std::optional<StartupError> set_approved(StartupScope scope, const std::string& name) override;
  std::optional<StartupError> remove_entry(StartupScope scope, const std::string& name) override;
  std::variant<bool, StartupError> read_entry(StartupScope scope, const std::string& name) override;
  std::variant<bool, StartupError> read_approval(StartupScope scope,
                                                 const std::string& name) override;

 private:
  std::variant<std::filesystem::path, StartupError> entry_path(StartupScope scope,
                                                               const std::string& name) const;

  std::filesystem::path machine_folder_;
  std::optional<std::filesystem::path> user_folder_;
};

// The Exec= value that starts `program` with no arguments: the path quoted and escaped so that
// no character of it is read as a field code, a shell character or a line break.
// Absent when the path holds a control character that a desktop file cannot carry.
std::optional<std::string> desktop_exec_value(const std::filesystem::path& program);

// The whole desktop file of an entry, with the program's theme icon; absent as for
// desktop_exec_value.
std::optional<std::string> desktop_entry_text(const StartupEntry& entry);

// Whether a desktop file leaves the entry on (no Hidden=true, no X-GNOME-Autostart-enabled=false
// in its [Desktop Entry] group).
bool desktop_entry_approves(std::string_view text);

}  // namespace zentick::platform::linux_host
