#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/host_commands.hpp"
#include "bridge/router.hpp"
#include "config/capability.hpp"
#include "support/fake_window.hpp"

namespace zentick::bridge {
namespace {

using testing::FakeWindow;

struct Recorded {
  std::vector<Answer> answers;
  Reply reply() {
    return [this](Answer a) { answers.push_back(std::move(a)); };
  }
};

// One route table with the host's commands and two plug-in commands, as the program builds it.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    add_host_commands(router_, {
                                   .exit = [this](int status) { exits.push_back(status); },
                                   .calling_window = [this]() -> platform::Window* {
                                     return has_window ? &window : nullptr;
                                   },
                                   .ntp_offset =
                                       [this](Reply r) {
                                         pending.push_back({"ntp_offset", std::move(r)});
                                       },
                                   .locate_system =
                                       [this](Reply r) {
                                         pending.push_back({"locate_system", std::move(r)});
                                       },
                                   .locate_direct =
                                       [this](Reply r) {
                                         pending.push_back({"locate_direct", std::move(r)});
                                       },
                               });
    router_.add("plugin:autostart|is_enabled",
                [](const Json&, Reply r) { r(Answer::success(true)); });
    router_.add("plugin:window-state|save_window_state",
                [](const Json&, Reply r) { r(Answer::success()); });
  }

  Answer call(std::string_view name, Json args = Json::object(), std::string_view label = "main") {
    Recorded rec;
    router_.dispatch(config::main_capability(), label, name, args, rec.reply());
    EXPECT_EQ(rec.answers.size(), 1u) << name;
    return rec.answers.empty() ? Answer::failure("no answer") : rec.answers.front();
  }

  void start(std::string_view name, Recorded& rec) {
    router_.dispatch(config::main_capability(), "main", name, Json::object(), rec.reply());
  }

  FakeWindow window;
  bool has_window = true;
  std::vector<int> exits;
  std::vector<std::pair<std::string, Reply>> pending;
  Router router_;
};

TEST_F(RouterTest, QuitAsksTheFrameworkToExitWithStatusZero) {
  auto answer = call("quit_app", {{"ignored", 1}});
  EXPECT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(RouterTest, SetAlwaysOnTopArgumentErrorsLeaveTheWindowUnchanged) {
  const std::string missing =
      "invalid args `enabled` for command `set_always_on_top`: command set_always_on_top missing "
      "required key enabled";
  EXPECT_EQ(call("set_always_on_top", Json::object()).error(), missing);
  EXPECT_EQ(call("set_always_on_top", nullptr).error(), missing);
  for (const Json& wrong : {Json("true"), Json(1), Json(nullptr), Json::array()}) {
    auto answer = call("set_always_on_top", {{"enabled", wrong}});
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind("invalid args `enabled` for command `set_always_on_top`: ", 0),
              0u)
        << answer.error();
    EXPECT_NE(answer.error().find("boolean"), std::string::npos) << answer.error();
    EXPECT_EQ(answer.error().find("[json.exception"), std::string::npos) << answer.error();
  }
  EXPECT_TRUE(window.on_top.empty());
}

TEST_F(RouterTest, SetAlwaysOnTopPassesTheFlagAndExtraArgumentsAreIgnored) {
  EXPECT_TRUE(call("set_always_on_top", {{"enabled", false}, {"other", "x"}}).ok());
  EXPECT_TRUE(call("set_always_on_top", {{"enabled", true}}).ok());
  EXPECT_EQ(window.on_top, (std::vector<bool>{false, true}));
}

TEST_F(RouterTest, WindowCommandsReportAMissingWindowAndWindowFailures) {
  has_window = false;
  EXPECT_EQ(call("start_drag").error(), "current webview is not a WebviewWindow");
  EXPECT_EQ(call("set_always_on_top", {{"enabled", true}}).error(),
            "current webview is not a WebviewWindow");
  has_window = true;
  window.command_status = Status::failure("the window has been destroyed");
  EXPECT_EQ(call("start_drag").error(), "the window has been destroyed");
  EXPECT_EQ(call("set_always_on_top", {{"enabled", true}}).error(),
            "the window has been destroyed");
}

TEST_F(RouterTest, ReadingCommandsAreStartedAndAnsweredIndependently) {
  Recorded first, second;
  start("ntp_offset", first);
  start("ntp_offset", second);
  start("locate_direct", second);
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_TRUE(first.answers.empty());
  pending[1].second(Answer::success(-42));
  pending[0].second(Answer::failure("校时失败"));
  ASSERT_EQ(first.answers.size(), 1u);
  EXPECT_EQ(first.answers[0].error(), "校时失败");
  ASSERT_EQ(second.answers.size(), 1u);
  EXPECT_EQ(second.answers[0].value(), -42);
}

TEST_F(RouterTest, UnknownAndMiscasedNamesAreNotFound) {
  for (std::string_view name : {"QUIT_APP", "Quit_app", "quit_app ", "", "ntp", "plugin"}) {
    EXPECT_EQ(call(name).error(), "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(exits.empty());
}

TEST_F(RouterTest, PluginCommandsPassTheAccessCheckFirst) {
  EXPECT_EQ(call("plugin:autostart|is_enabled").value(), true);
  EXPECT_EQ(call("plugin:window-state|save_window_state").error(),
            "Command plugin:window-state|save_window_state not allowed by ACL");
  EXPECT_EQ(call("plugin:autostart|is_enabled", Json::object(), "other").error(),
            "Command plugin:autostart|is_enabled not allowed by ACL");
  EXPECT_EQ(call("plugin:fs|read_file").error(), "Command plugin:fs|read_file not allowed by ACL");
  // Granted by a default set, but no such plug-in runs here.
  EXPECT_EQ(call("plugin:window|outer_position").error(),
            "Command plugin:window|outer_position not found");
}

TEST_F(RouterTest, AReadingCommandWithoutABodyIsNotAvailable) {
  Router router;
  add_host_commands(router, {.exit = [](int) {}, .calling_window = [] { return nullptr; }});
  Recorded rec;
  router.dispatch(config::main_capability(), "main", "locate_system", Json::object(), rec.reply());
  ASSERT_EQ(rec.answers.size(), 1u);
  EXPECT_EQ(rec.answers[0].error(), "Command locate_system is not available");
}

TEST(ArgumentErrors, MissingRequiredKeyNamesTheKeyAndTheCommandTwice) {
  EXPECT_EQ(missing_required_key("enabled", "set_always_on_top"),
            "invalid args `enabled` for command `set_always_on_top`: command set_always_on_top "
            "missing required key enabled");
  EXPECT_EQ(missing_required_key("label", "restore_state"),
            "invalid args `label` for command `restore_state`: command restore_state missing "
            "required key label");
}

TEST(Capability, GrantsAutostartAndCoreQueriesButNoWindowMovesOrWindowState) {
  const auto& cap = config::main_capability();
  const struct {
    std::string_view command;
    bool allowed;
  } cases[] = {
      {"plugin:autostart|enable", true},
      {"plugin:autostart|disable", true},
      {"plugin:autostart|is_enabled", true},
      {"plugin:window|outer_position", true},
      {"plugin:app|version", true},
      {"plugin:window|start_dragging", false},
      {"plugin:window|set_always_on_top", false},
      {"plugin:window|set_position", false},
      {"plugin:window-state|save_window_state", false},
      {"plugin:window-state|restore_state", false},
      {"plugin:autostart", false},
      {"autostart|enable", false},
      {"plugin:autostart|enable|x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::plugin_command_allowed(cap, "main", c.command), c.allowed) << c.command;
  }
}

}  // namespace
}  // namespace zentick::bridge
