#include "platform/windows/registry_startup_store.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows {
namespace {

using Kind = StartupError::Kind;

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

constexpr std::array<BYTE, 12> approved_bytes = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const char* scope_name(StartupScope scope) {
  return scope == StartupScope::machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

StartupError failure(LSTATUS status, const char* what, StartupScope scope, const wchar_t* key) {
  StartupError error;
  error.kind = status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? Kind::not_found
               : status == ERROR_ACCESS_DENIED ? Kind::access_denied
                                               : Kind::other;
  error.message = std::string(what) + " " + scope_name(scope) + "\\" + narrow(key) + ": " +
                  error_text(static_cast<DWORD>(status));
  return error;
}

}  // namespace

std::wstring run_value_data(const StartupEntry& entry) {
  return L"\"" + entry.program.wstring() + L"\" ";
}

HKEY RegistryStartupStore::root(StartupScope scope) const {
  return scope == StartupScope::machine ? roots_.machine : roots_.user;
}

std::optional<StartupError> RegistryStartupStore::set_entry(StartupScope scope,
                                                            const StartupEntry& entry) {
  HKEY raw = nullptr;
  LSTATUS status =
      calls_.create_key(root(scope), run_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &raw, nullptr);
  if (status != ERROR_SUCCESS) return failure(status, "cannot open", scope, run_key);
  Key key(raw);
  const std::wstring name = widen(entry.name);
  const std::wstring data = run_value_data(entry);
  status = calls_.set_value(key.get(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return failure(status, "cannot write", scope, run_key);
  return std::nullopt;
}

std::optional<StartupError> RegistryStartupStore::set_approved(StartupScope scope,
                                                               const std::string& name) {
  // Opened, never created: the shell makes this key, and its absence means nothing to approve.
  HKEY raw = nullptr;
  LSTATUS status = calls_.open_key(root(scope), approved_key, 0, KEY_SET_VALUE, &raw);
  if (status != ERROR_SUCCESS) return failure(status, "cannot open", scope, approved_key);
  Key key(raw);
  const std::wstring value = widen(name);
  status = calls_.set_value(key.get(), value.c_str(), 0, REG_BINARY, approved_bytes.data(),
                            static_cast<DWORD>(approved_bytes.size()));
  if (status != ERROR_SUCCESS) return failure(status, "cannot write", scope, approved_key);
  return std::nullopt;
}

std::optional<StartupError> RegistryStartupStore::remove_entry(StartupScope scope,
                                                               const std::string& name) {
  HKEY raw = nullptr;
  LSTATUS status = calls_.open_key(root(scope), run_key, 0, KEY_SET_VALUE, &raw);
  if (status != ERROR_SUCCESS) return failure(status, "cannot open", scope, run_key);
  Key key(raw);
  const std::wstring value = widen(name);
  status = calls_.delete_value(key.get(), value.c_str());
  if (status != ERROR_SUCCESS) return failure(status, "cannot delete", scope, run_key);
  return std::nullopt;
}

std::variant<bool, StartupError> RegistryStartupStore::read_entry(StartupScope scope,
                                                                  const std::string& name) {
  HKEY raw = nullptr;
  LSTATUS status = calls_.open_key(root(scope), run_key, 0, KEY_QUERY_VALUE, &raw);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return failure(status, "cannot open", scope, run_key);
  Key key(raw);
  const std::wstring value = widen(name);
  status = calls_.query_value(key.get(), value.c_str(), nullptr, nullptr, nullptr, nullptr);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return failure(status, "cannot read", scope, run_key);
  return true;
}

std::variant<bool, StartupError> RegistryStartupStore::read_approval(StartupScope scope,
                                                                     const std::string& name) {
  HKEY raw = nullptr;
  LSTATUS status = calls_.open_key(root(scope), approved_key, 0, KEY_QUERY_VALUE, &raw);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return failure(status, "cannot open", scope, approved_key);
  Key key(raw);
  const std::wstring value = widen(name);
  std::vector<BYTE> bytes(64);
  for (;;) {
    DWORD size = static_cast<DWORD>(bytes.size());
    status = calls_.query_value(key.get(), value.c_str(), nullptr, nullptr, bytes.data(), &size);
    if (status == ERROR_MORE_DATA) {
      bytes.resize(size);
      continue;
    }
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return failure(status, "cannot read", scope, approved_key);
    bytes.resize(size);
    break;
  }
  // The shell marks a disabled entry with a time stamp in the last eight bytes.
  if (bytes.size() < 8) return true;
  return std::all_of(bytes.end() - 8, bytes.end(), [](BYTE b) { return b == 0; });
}

}  // namespace zentick::platform::windows
