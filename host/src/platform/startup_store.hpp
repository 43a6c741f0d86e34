#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace zentick::platform {

// Where a start-at-login entry lives: for every user of the machine, or for this user only.
enum class StartupScope { machine, user };

struct StartupError {
  enum class Kind {
    not_found,      // the entry, its key or its folder is missing
    access_denied,  // the system refused (a normal user writing the machine scope)
    other,
  };
  Kind kind = Kind::other;
  std::string message;  // one line, shown to the page as the rejection text
  friend bool operator==(const StartupError&, const StartupError&) = default;
};

// The entry that starts the program at login: a name and the program, with no arguments.
struct StartupEntry {
  std::string name;
  std::filesystem::path program;  // absolute
};

// A store of start-at-login entries with a machine scope and a user scope: the registry's
// Run/StartupApproved keys under two hives, or the XDG autostart folders. Each operation gives
// nothing (or its value) on success and the store's error otherwise. Safe to call from any
// thread; the store keeps no state between calls.
class StartupStore {
 public:
  virtual ~StartupStore() = default;
  // Creates or replaces the entry.
  virtual std::optional<StartupError> set_entry(StartupScope scope, const StartupEntry& entry) = 0;
  // Marks an existing entry approved where the store keeps approvals apart from the entry;
  // `not_found` when that place is missing (nothing to approve).
  virtual std::optional<StartupError> set_approved(StartupScope scope, const std::string& name) = 0;
  // `not_found` when there was no entry.
  virtual std::optional<StartupError> remove_entry(StartupScope scope, const std::string& name) = 0;
  // Whether the entry exists.
  virtual std::variant<bool, StartupError> read_entry(StartupScope scope,
                                                      const std::string& name) = 0;
  // Whether this scope lets the entry run; a missing approval approves.
  virtual std::variant<bool, StartupError> read_approval(StartupScope scope,
                                                         const std::string& name) = 0;
};

}  // namespace zentick::platform
