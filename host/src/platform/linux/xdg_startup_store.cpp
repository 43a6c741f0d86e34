#include "platform/linux/xdg_startup_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <system_error>
#include <utility>
#include <variant>

#include "config/identity.hpp"

namespace zentick::platform::linux_host {
namespace {

using Kind = StartupError::Kind;

// `missing_is_not_found`: for reads and removals a missing file or folder is "not found"; for a
// write it is just a failure.
StartupError error_from_errno(int code, std::string_view what, const std::filesystem::path& path,
                              bool missing_is_not_found = true) {
  Kind kind = Kind::other;
  if (missing_is_not_found && (code == ENOENT || code == ENOTDIR)) kind = Kind::not_found;
  if (code == EACCES || code == EPERM || code == EROFS) kind = Kind::access_denied;
  std::string message(what);
  message += ' ';
  message += path.string();
  message += ": ";
  message += std::strerror(code);
  return StartupError{kind, std::move(message)};
}

// Closes the descriptor on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::optional<StartupError> write_all(int fd, std::string_view bytes,
                                      const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno, "cannot write", path, false);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// Writes beside the target and renames over it, so a desktop never reads a half-written entry.
std::optional<StartupError> replace_file(const std::filesystem::path& path,
                                         std::string_view bytes) {
  std::random_device seed;
  auto temporary = path;
  temporary += ".tmp-" + std::to_string(seed());
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return error_from_errno(errno, "cannot write", path, false);
  auto error = write_all(fd.get(), bytes, path);
  if (!error && ::close(fd.release()) != 0)
    error = error_from_errno(errno, "cannot write", path, false);
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = error_from_errno(errno, "cannot write", path, false);
  }
  if (error) ::unlink(temporary.c_str());
  return error;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<std::string> desktop_exec_value(const std::filesystem::path& program) {
  // Quoting rule of the Exec key: the argument in double quotes, with ", `, $ and \ escaped by a
  // backslash and % doubled.
  std::string quoted = "\"";
  for (const char c : program.string()) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t' && c != '\r') || byte == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string-value escapes are undone before the quoting rule, so they are applied last.
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::optional<std::string> desktop_entry_text(const StartupEntry& entry) {
  const auto exec = desktop_exec_value(entry.program);
  if (!exec) return std::nullopt;
  std::string name;
  for (const char c : entry.name) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c == '\\') name += '\\';
    name += c;
  }
  // The icon is the one the package installs in the hicolor theme, so the session's start-up
  // list shows the same mark as the menu.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         name +
         "\n"
         "Icon=" +
         std::string(config::identity.identifier) +
         "\n"
         "Exec=" +
         *exec +
         "\n"
         "Terminal=false\n";
}

bool desktop_entry_approves(std::string_view text) {
  std::map<std::string, std::string> keys;  // of the [Desktop Entry] group; the last one counts
  bool in_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      in_group = trimmed == "[Desktop Entry]";
      continue;
    }
    const auto equals = trimmed.find('=');
    if (!in_group || equals == std::string::npos) continue;
    keys[trim(std::string_view(trimmed).substr(0, equals))] =
        trim(std::string_view(trimmed).substr(equals + 1));
  }
  const auto is = [&](const char* key, std::initializer_list<std::string_view> values) {
    const auto it = keys.find(key);
    if (it == keys.end()) return false;
    for (const auto value : values) {
      if (it->second == value) return true;
    }
    return false;
  };
  return !is("Hidden", {"true", "1"}) && !is("X-GNOME-Autostart-enabled", {"false", "0"});
}

XdgStartupStore XdgStartupStore::for_this_user(const Folders& folders,
                                               std::filesystem::path machine_folder) {
  std::optional<std::filesystem::path> user;
  if (auto config = folders.roaming_data()) user = *config / "autostart";
  return XdgStartupStore(std::move(machine_folder), std::move(user));
}

std::variant<std::filesystem::path, StartupError> XdgStartupStore::entry_path(
    StartupScope scope, const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return StartupError{Kind::other, "invalid autostart entry name"};
  }
  if (scope == StartupScope::machine) return machine_folder_ / (name + ".desktop");
  if (!user_folder_) return StartupError{Kind::other, "the user's configuration folder is unknown"};
  return *user_folder_ / (name + ".desktop");
}

std::optional<StartupError> XdgStartupStore::set_entry(StartupScope scope,
                                                       const StartupEntry& entry) {
  auto path = entry_path(scope, entry.name);
  if (auto* error = std::get_if<StartupError>(&path)) return *error;
  const auto& file = std::get<std::filesystem::path>(path);
  const auto text = desktop_entry_text(entry);
  if (!text) {
    return StartupError{Kind::other, "the program path cannot be written into a desktop entry: " +
                                         entry.program.string()};
  }
  std::error_code created;
  std::filesystem::create_directories(file.parent_path(), created);
  if (created) return error_from_errno(created.value(), "cannot create", file.parent_path(), false);
  return replace_file(file, *text);
}

std::optional<StartupError> XdgStartupStore::set_approved(StartupScope scope,
                                                          const std::string& name) {
  auto path = entry_path(scope, name);
  if (auto* error = std::get_if<StartupError>(&path)) return *error;
  return std::nullopt;  // set_entry wrote the entry approved
}

std::optional<StartupError> XdgStartupStore::remove_entry(StartupScope scope,
                                                          const std::string& name) {
  auto path = entry_path(scope, name);
  if (auto* error = std::get_if<StartupError>(&path)) return *error;
  const auto& file = std::get<std::filesystem::path>(path);
  if (::unlink(file.c_str()) != 0) return error_from_errno(errno, "cannot remove", file);
  return std::nullopt;
}

std::variant<bool, StartupError> XdgStartupStore::read_entry(StartupScope scope,
                                                             const std::string& name) {
  auto path = entry_path(scope, name);
  if (auto* error = std::get_if<StartupError>(&path)) return *error;
  const auto& file = std::get<std::filesystem::path>(path);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    auto error = error_from_errno(errno, "cannot read", file);
    if (error.kind == Kind::not_found) return false;
    return error;
  }
  return S_ISREG(info.st_mode);
}

std::variant<bool, StartupError> XdgStartupStore::read_approval(StartupScope scope,
                                                                const std::string& name) {
  auto path = entry_path(scope, name);
  if (auto* error = std::get_if<StartupError>(&path)) return *error;
  const auto& file = std::get<std::filesystem::path>(path);
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    auto error = error_from_errno(errno, "cannot read", file);
    if (error.kind == Kind::not_found) return true;  // no entry here: nothing switched off
    return error;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return error_from_errno(errno, "cannot read", file);
  if (!S_ISREG(info.st_mode)) return true;  // not an entry, so nothing switched off
  // A desktop file is a few hundred bytes; a larger one is judged by its first 64 KiB.
  std::string text;
  std::array<char, 4096> buffer{};
  while (text.size() < 65536) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno, "cannot read", file);
    }
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return desktop_entry_approves(text);
}

}  // namespace zentick::platform::linux_host
