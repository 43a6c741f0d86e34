#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "plugins/autostart/autostart.hpp"
#include "support/autostart_answers.hpp"

namespace zentick::plugins {
namespace {

using testing::as_variant;
using testing::error_of;

using platform::StartupEntry;
using platform::StartupError;
using platform::StartupScope;
using Kind = StartupError::Kind;

// Two scopes in memory; each can be made to refuse or fail.
class FakeStore : public platform::StartupStore {
 public:
  struct Scope {
    std::optional<std::string> entry;  // the program path, when set
    std::optional<bool> approval;      // none: no approval place (skip / approves)
    std::optional<StartupError> fail_writes;
    std::optional<StartupError> fail_reads;
  };
  std::map<StartupScope, Scope> scopes{{StartupScope::machine, {}}, {StartupScope::user, {}}};
  std::vector<std::string> calls;

  std::optional<StartupError> set_entry(StartupScope scope, const StartupEntry& e) override {
    calls.push_back(name(scope) + " set");
    auto& s = scopes[scope];
    if (s.fail_writes) return s.fail_writes;
    s.entry = e.program.string();
    return std::nullopt;
  }
  std::optional<StartupError> set_approved(StartupScope scope, const std::string&) override {
    calls.push_back(name(scope) + " approve");
    auto& s = scopes[scope];
    if (s.fail_writes) return s.fail_writes;
    if (!s.approval) return StartupError{Kind::not_found, "no approval key"};
    s.approval = true;
    return std::nullopt;
  }
  std::optional<StartupError> remove_entry(StartupScope scope, const std::string&) override {
    calls.push_back(name(scope) + " remove");
    auto& s = scopes[scope];
    if (s.fail_writes) return s.fail_writes;
    if (!s.entry) return StartupError{Kind::not_found, "no entry"};
    s.entry.reset();
    return std::nullopt;
  }
  std::variant<bool, StartupError> read_entry(StartupScope scope, const std::string&) override {
    const auto& s = scopes[scope];
    if (s.fail_reads) return *s.fail_reads;
    return s.entry.has_value();
  }
  std::variant<bool, StartupError> read_approval(StartupScope scope, const std::string&) override {
    const auto& s = scopes[scope];
    if (s.fail_reads) return *s.fail_reads;
    return s.approval.value_or(true);
  }

  Scope& machine() { return scopes[StartupScope::machine]; }
  Scope& user() { return scopes[StartupScope::user]; }

 private:
  static std::string name(StartupScope scope) {
    return scope == StartupScope::machine ? "machine" : "user";
  }
};

const StartupError denied{Kind::access_denied, "Access is denied."};
const StartupError broken{Kind::other, "The disk is on fire."};

class AutostartFixture : public ::testing::Test {
 protected:
  FakeStore store;
  Autostart autostart{store, StartupEntry{"Zentick", "/opt/zentick/zentick"}};
};

TEST_F(AutostartFixture, EnableTakesTheMachineScopeFirstAndApprovesThere) {
  store.machine().approval = false;  // an approval place exists and says "disabled"
  EXPECT_EQ(error_of(autostart.enable()), std::nullopt);
  EXPECT_EQ(store.calls, (std::vector<std::string>{"machine set", "machine approve"}));
  EXPECT_EQ(store.machine().entry, "/opt/zentick/zentick");
  EXPECT_EQ(store.machine().approval, true);
  EXPECT_FALSE(store.user().entry);
  EXPECT_EQ(as_variant(autostart.is_enabled()), (std::variant<bool, std::string>{true}));
}

TEST_F(AutostartFixture, EnableFallsBackToTheUserScopeOnlyWhenAccessIsDenied) {
  store.machine().fail_writes = denied;
  EXPECT_EQ(error_of(autostart.enable()), std::nullopt);
  EXPECT_EQ(store.calls, (std::vector<std::string>{"machine set", "user set", "user approve"}))
      << "a missing approval place is skipped";
  EXPECT_EQ(store.user().entry, "/opt/zentick/zentick");
  EXPECT_EQ(as_variant(autostart.is_enabled()), (std::variant<bool, std::string>{true}));

  store = FakeStore{};
  store.machine().fail_writes = broken;
  EXPECT_EQ(error_of(autostart.enable()), "The disk is on fire.");
  EXPECT_EQ(store.calls, (std::vector<std::string>{"machine set"}));

  store = FakeStore{};
  store.machine().fail_writes = denied;
  store.user().fail_writes = denied;
  EXPECT_EQ(error_of(autostart.enable()), "Access is denied.");
}

TEST_F(AutostartFixture, EnableRejectsAFailedApprovalAndAnUnknownProgram) {
  class ApprovalFails : public FakeStore {
   public:
    std::optional<StartupError> set_approved(StartupScope, const std::string&) override {
      return broken;
    }
  } failing;
  Autostart a{failing, StartupEntry{"Zentick", "/opt/zentick/zentick"}};
  EXPECT_EQ(error_of(a.enable()), "The disk is on fire.");

  Autostart unknown_program{store, StartupEntry{"Zentick", ""}};
  EXPECT_TRUE(error_of(unknown_program.enable()).has_value());
  EXPECT_TRUE(store.calls.empty()) << "nothing is written without a program path";
}

TEST_F(AutostartFixture, DisableClearsBothScopes) {
  const struct {
    const char* why;
    std::optional<std::string> machine_entry;
    std::optional<StartupError> machine_fails;
    std::optional<std::string> user_entry;
    std::optional<StartupError> user_fails;
    std::optional<std::string> expected;
  } cases[] = {
      {"both present", "/p", {}, "/p", {}, std::nullopt},
      {"both missing", {}, {}, {}, {}, std::nullopt},
      {"machine refused", "/p", denied, "/p", {}, std::nullopt},
      {"machine fails otherwise", "/p", broken, "/p", {}, "The disk is on fire."},
      {"user fails", {}, {}, "/p", broken, "The disk is on fire."},
      {"user refused", {}, {}, "/p", denied, "Access is denied."},
  };
  for (const auto& c : cases) {
    store = FakeStore{};
    store.machine().entry = c.machine_entry;
    store.machine().fail_writes = c.machine_fails;
    store.user().entry = c.user_entry;
    store.user().fail_writes = c.user_fails;
    EXPECT_EQ(error_of(autostart.disable()), c.expected) << c.why;
    if (!c.expected) {
      EXPECT_EQ(store.user().entry, std::nullopt) << c.why;
      EXPECT_EQ(store.machine().entry.has_value(), c.machine_fails.has_value()) << c.why;
    }
  }
}

TEST_F(AutostartFixture, AnEntryTheUserMayNotRemoveStaysEnabled) {
  store.machine().entry = "/p";
  store.machine().fail_writes = denied;
  EXPECT_EQ(error_of(autostart.disable()), std::nullopt);
  EXPECT_EQ(as_variant(autostart.is_enabled()), (std::variant<bool, std::string>{true}));
}

TEST_F(AutostartFixture, IsEnabledNeedsAnEntryAndBothApprovals) {
  const struct {
    const char* why;
    bool machine_entry;
    bool user_entry;
    std::optional<bool> machine_approval;
    std::optional<bool> user_approval;
    bool expected;
  } cases[] = {
      {"no entry anywhere", false, false, {}, {}, false},
      {"no entry, approvals present", false, false, true, true, false},
      {"machine entry", true, false, {}, {}, true},
      {"user entry", false, true, {}, {}, true},
      {"both entries", true, true, true, true, true},
      {"user entry, machine disapproves", false, true, false, {}, false},
      {"user entry, user disapproves", false, true, {}, false, false},
      {"machine entry, user disapproves", true, false, true, false, false},
  };
  for (const auto& c : cases) {
    store = FakeStore{};
    if (c.machine_entry) store.machine().entry = "/p";
    if (c.user_entry) store.user().entry = "/p";
    store.machine().approval = c.machine_approval;
    store.user().approval = c.user_approval;
    EXPECT_EQ(as_variant(autostart.is_enabled()), (std::variant<bool, std::string>{c.expected}))
        << c.why;
  }
}

TEST_F(AutostartFixture, IsEnabledRejectsReadFailures) {
  store.machine().fail_reads = broken;
  EXPECT_EQ(as_variant(autostart.is_enabled()),
            (std::variant<bool, std::string>{"The disk is on fire."}));
  store = FakeStore{};
  store.user().entry = "/p";
  store.user().fail_reads = denied;
  EXPECT_EQ(as_variant(autostart.is_enabled()),
            (std::variant<bool, std::string>{"Access is denied."}));
}

TEST(AutostartCommands, RunOnTheRuntimeAndAnswerNullBooleanOrTheFailureText) {
  FakeStore store;
  store.machine().fail_writes = denied;
  runtime::Runtime runtime(1, 1);
  bridge::Router commands;
  register_autostart_commands(commands, runtime,
                              std::make_shared<Autostart>(store, StartupEntry{"Zentick", "/p"}));
  const auto call = [&](const char* name) {
    const auto* command = commands.find(name);
    EXPECT_NE(command, nullptr) << name;
    std::promise<std::pair<bridge::Answer, std::thread::id>> answered;
    (*command)(bridge::Json::object(), [&](bridge::Answer answer) {
      answered.set_value({std::move(answer), std::this_thread::get_id()});
    });
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    auto [answer, thread] = future.get();
    EXPECT_NE(thread, std::this_thread::get_id()) << name << " ran on the caller's thread";
    return answer;
  };

  auto answer = call("plugin:autostart|is_enabled");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), false);
  answer = call("plugin:autostart|enable");
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(call("plugin:autostart|is_enabled").value(), true);
  answer = call("plugin:autostart|disable");
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(call("plugin:autostart|is_enabled").value(), false);

  store.user().fail_writes = broken;
  answer = call("plugin:autostart|enable");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "The disk is on fire.");
}

}  // namespace
}  // namespace zentick::plugins
