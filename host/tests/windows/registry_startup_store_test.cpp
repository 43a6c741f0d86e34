#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/windows/registry_startup_store.hpp"
#include "plugins/autostart/autostart.hpp"
#include "support/autostart_answers.hpp"

namespace zentick::platform::windows {
namespace {

using testing::as_variant;
using testing::error_of;

using Bytes = std::vector<BYTE>;

const Bytes approved = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const StartupEntry entry{"Zentick", LR"(C:\Program Files\Zentick\zentick.exe)"};

struct Value {
  DWORD type = REG_NONE;
  Bytes bytes;
};

// A value as stored, or nothing when the key or the value is missing.
std::optional<Value> read_value(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegGetValueW(root, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  Value value{type, Bytes(size)};
  RegGetValueW(root, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, value.bytes.data(), &size);
  value.bytes.resize(size);
  return value;
}

Bytes sz_bytes(const std::wstring& text) {
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  return Bytes(p, p + (text.size() + 1) * sizeof(wchar_t));
}

void write_binary(HKEY root, const wchar_t* key, const wchar_t* name, const Bytes& bytes) {
  ASSERT_EQ(
      RegSetKeyValueW(root, key, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
      ERROR_SUCCESS);
}

void create_key(HKEY root, const wchar_t* key) {
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(created);
}

// Two throw-away keys under HKEY_CURRENT_USER stand in for the machine and the user hive, so the
// rules can be checked on a clean slate and with refusals injected per hive.
class RegistryStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = L"Software\\ZentickTests\\" + std::to_wstring(std::random_device{}());
    machine_ = open(base_ + L"\\machine");
    user_ = open(base_ + L"\\user");
  }
  void TearDown() override {
    RegCloseKey(machine_);
    RegCloseKey(user_);
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
  }
  static HKEY open(const std::wstring& path) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    return key;
  }

  // The store with every write under the machine stand-in failing with `machine_write_status`.
  RegistryStartupStore store(LSTATUS machine_write_status = ERROR_SUCCESS) {
    RegistryCalls calls;
    if (machine_write_status != ERROR_SUCCESS) {
      const HKEY refused = machine_;
      calls.create_key = [=](HKEY root, LPCWSTR sub, DWORD reserved, LPWSTR klass, DWORD options,
                             REGSAM sam, const LPSECURITY_ATTRIBUTES security, PHKEY out,
                             LPDWORD disposition) -> LSTATUS {
        if (root == refused) return machine_write_status;
        return RegCreateKeyExW(root, sub, reserved, klass, options, sam, security, out,
                               disposition);
      };
      calls.open_key = [=](HKEY root, LPCWSTR sub, DWORD options, REGSAM sam,
                           PHKEY out) -> LSTATUS {
        if (root == refused && (sam & KEY_SET_VALUE)) return machine_write_status;
        return RegOpenKeyExW(root, sub, options, sam, out);
      };
    }
    return RegistryStartupStore({machine_, user_}, calls);
  }

  std::optional<Value> run_value(HKEY root) { return read_value(root, run_key, L"Zentick"); }
  std::optional<Value> approval(HKEY root) { return read_value(root, approved_key, L"Zentick"); }

  std::wstring base_;
  HKEY machine_ = nullptr;
  HKEY user_ = nullptr;
};

TEST_F(RegistryStoreFixture, EnableWritesTheQuotedPathAndApprovesOnlyWhereTheKeyExists) {
  create_key(machine_, approved_key);
  auto s = store();
  plugins::Autostart autostart(s, entry);
  ASSERT_EQ(error_of(autostart.enable()), std::nullopt);

  const auto run = run_value(machine_);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(run->bytes, sz_bytes(LR"("C:\Program Files\Zentick\zentick.exe" )"));
  const auto approval_value = approval(machine_);
  ASSERT_TRUE(approval_value);
  EXPECT_EQ(approval_value->type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(approval_value->bytes, approved);
  EXPECT_FALSE(run_value(user_));
  EXPECT_EQ(autostart.is_enabled().value(), true);

  // Without the StartupApproved key nothing is approved, and the key is not made.
  RegDeleteTreeW(machine_, L"SOFTWARE");
  ASSERT_EQ(error_of(autostart.enable()), std::nullopt);
  EXPECT_TRUE(run_value(machine_));
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKeyExW(machine_, approved_key, 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreFixture, AccessDeniedOnTheMachineHiveFallsBackToTheUserHive) {
  create_key(user_, approved_key);
  auto s = store(ERROR_ACCESS_DENIED);
  plugins::Autostart autostart(s, entry);
  ASSERT_EQ(error_of(autostart.enable()), std::nullopt);
  EXPECT_FALSE(run_value(machine_));
  ASSERT_TRUE(run_value(user_));
  EXPECT_EQ(run_value(user_)->bytes, sz_bytes(LR"("C:\Program Files\Zentick\zentick.exe" )"));
  ASSERT_TRUE(approval(user_));
  EXPECT_EQ(approval(user_)->bytes, approved);
  EXPECT_EQ(autostart.is_enabled().value(), true);
}

TEST_F(RegistryStoreFixture, OtherFailuresRejectWithTheirTextAndDoNotFallBack) {
  auto s = store(ERROR_WRITE_FAULT);
  plugins::Autostart autostart(s, entry);
  const auto error = error_of(autostart.enable());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
            std::string::npos)
      << *error;
  EXPECT_NE(error->find("(29)"), std::string::npos) << *error;
  EXPECT_FALSE(run_value(user_));
}

TEST_F(RegistryStoreFixture, DisableRemovesBothRunValuesAndKeepsApprovals) {
  create_key(machine_, approved_key);
  auto s = store();
  plugins::Autostart autostart(s, entry);
  ASSERT_EQ(error_of(autostart.enable()), std::nullopt);
  ASSERT_EQ(RegSetKeyValueW(user_, run_key, L"Zentick", REG_SZ, L"x", 4), ERROR_SUCCESS);
  ASSERT_EQ(error_of(autostart.disable()), std::nullopt);
  EXPECT_FALSE(run_value(machine_));
  EXPECT_FALSE(run_value(user_));
  EXPECT_TRUE(approval(machine_));
  EXPECT_EQ(autostart.is_enabled().value(), false);
  // Nothing left to remove is still a success.
  EXPECT_EQ(error_of(autostart.disable()), std::nullopt);
}

TEST_F(RegistryStoreFixture, DisableFromANormalRunLeavesTheMachineEntryStanding) {
  ASSERT_EQ(RegSetKeyValueW(machine_, run_key, L"Zentick", REG_SZ, L"x", 4), ERROR_SUCCESS);
  auto s = store(ERROR_ACCESS_DENIED);
  plugins::Autostart autostart(s, entry);
  EXPECT_EQ(error_of(autostart.disable()), std::nullopt);
  EXPECT_TRUE(run_value(machine_));
  EXPECT_EQ(autostart.is_enabled().value(), true);
}

TEST_F(RegistryStoreFixture, IsEnabledNeedsARunValueAndApprovalFromBothHives) {
  const Bytes disabled = {0x03, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
  const Bytes first_bytes_only = {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes short_nonzero = {0x03, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const struct {
    const char* name;
    std::optional<Bytes> machine, user;
    bool enabled;
  } cases[] = {
      {"no approvals at all", std::nullopt, std::nullopt, true},
      {"both approved", approved, approved, true},
      {"machine disabled", disabled, approved, false},
      {"user disabled", std::nullopt, disabled, false},
      {"tail zero, head not", first_bytes_only, std::nullopt, true},
      {"shorter than eight bytes", short_nonzero, short_nonzero, true},
      {"empty value", Bytes{}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    RegDeleteTreeW(machine_, L"SOFTWARE");
    RegDeleteTreeW(user_, L"SOFTWARE");
    ASSERT_EQ(RegSetKeyValueW(user_, run_key, L"Zentick", REG_SZ, L"x", 4), ERROR_SUCCESS);
    if (c.machine) write_binary(machine_, approved_key, L"Zentick", *c.machine);
    if (c.user) write_binary(user_, approved_key, L"Zentick", *c.user);
    auto s = store();
    EXPECT_EQ(plugins::Autostart(s, entry).is_enabled().value(), c.enabled) << c.name;
  }
  // No Run value anywhere: not enabled, whatever the approvals say.
  RegDeleteTreeW(user_, L"SOFTWARE");
  auto s = store();
  EXPECT_EQ(plugins::Autostart(s, entry).is_enabled().value(), false);
}

// The shipped store on the real hives of the test's own Wine prefix.
TEST(RegistryStartupStore, WritesTheRealHivesMachineFirst) {
  RegistryStartupStore s;
  plugins::Autostart autostart(s, entry);
  ASSERT_EQ(error_of(autostart.enable()), std::nullopt);
  const auto run = read_value(HKEY_LOCAL_MACHINE, run_key, L"Zentick");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->bytes, sz_bytes(LR"("C:\Program Files\Zentick\zentick.exe" )"));
  EXPECT_EQ(autostart.is_enabled().value(), true);
  ASSERT_EQ(error_of(autostart.disable()), std::nullopt);
  EXPECT_FALSE(read_value(HKEY_LOCAL_MACHINE, run_key, L"Zentick"));
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, run_key, L"Zentick"));
}

}  // namespace
}  // namespace zentick::platform::windows
