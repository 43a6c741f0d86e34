#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/linux/xdg_folders.hpp"
#include "platform/linux/xdg_startup_store.hpp"
#include "plugins/autostart/autostart.hpp"
#include "support/autostart_answers.hpp"
#include "support/spawn_program.hpp"
#include "support/temp_folder.hpp"

namespace zentick::platform::linux_host {
namespace {

using testing::as_variant;
using testing::error_of;

using plugins::Autostart;
using Kind = StartupError::Kind;
using Enabled = std::variant<bool, std::string>;

constexpr uid_t nobody = 65534;

// Runs `body` as a user who may not write the machine folder and gives its exit status. As root
// that is a child process running as "nobody" (root is never refused); otherwise this process
// with the machine folder made read-only.
int run_unprivileged(const std::filesystem::path& machine, const std::function<int()>& body) {
  if (geteuid() != 0) {
    chmod(machine.c_str(), 0555);
    const int status = body();
    chmod(machine.c_str(), 0755);
    return status;
  }
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Runs desktop-file-validate on `file`: its exit status and everything it printed; absent when
// the validator is not installed.
std::optional<std::pair<int, std::string>> validate_desktop_file(const std::filesystem::path& file,
                                                                 const std::filesystem::path& log) {
  const pid_t child = testing::spawn_program(
      {"desktop-file-validate", file.string()},
      {testing::OpenOnto{STDOUT_FILENO, log.string(), O_WRONLY | O_CREAT | O_TRUNC},
       testing::DupOnto{STDOUT_FILENO, STDERR_FILENO}});
  if (child <= 0) return std::nullopt;
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
  return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_file(log)};
}

class XdgStartupFixture : public ::testing::Test {
 protected:
  XdgStartupFixture() {
    std::filesystem::create_directories(machine);
    std::filesystem::create_directories(config);
    if (geteuid() == 0) {
      EXPECT_EQ(chown(config.c_str(), nobody, nobody), 0);
      chmod(folder.path().c_str(), 0755);
    }
  }

  std::filesystem::path machine_entry() const { return machine / "Zentick.desktop"; }
  std::filesystem::path user_entry() const { return config / "autostart" / "Zentick.desktop"; }

  testing::TempFolder folder;
  std::filesystem::path machine = folder.path() / "etc-xdg-autostart";
  std::filesystem::path config = folder.path() / "config";
  XdgStartupStore store{machine, config / "autostart"};
  Autostart autostart{store, StartupEntry{"Zentick", "/opt/zentick/bin/zentick"}};
};

TEST_F(XdgStartupFixture, EnableWritesTheMachineEntryWhenAllowed) {
  EXPECT_EQ(as_variant(autostart.is_enabled()), Enabled{false});
  EXPECT_EQ(error_of(autostart.enable()), std::nullopt);
  EXPECT_EQ(testing::read_file(machine_entry()),
            "[Desktop Entry]\nType=Application\nName=Zentick\nIcon=com.zentick.desktop-clock\n"
            "Exec=\"/opt/zentick/bin/zentick\"\nTerminal=false\n");
  EXPECT_FALSE(std::filesystem::exists(user_entry()));
  EXPECT_EQ(as_variant(autostart.is_enabled()), Enabled{true});
  EXPECT_EQ(error_of(autostart.disable()), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(machine_entry()));
  EXPECT_EQ(as_variant(autostart.is_enabled()), Enabled{false});
  EXPECT_EQ(error_of(autostart.disable()), std::nullopt) << "nothing to remove is still success";
}

TEST_F(XdgStartupFixture, ANormalUserFallsBackToTheUserFolder) {
  const int status = run_unprivileged(machine, [&] {
    if (error_of(autostart.enable())) return 1;
    if (as_variant(autostart.is_enabled()) != Enabled{true}) return 2;
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(machine_entry()));
  EXPECT_EQ(testing::read_file(user_entry()),
            "[Desktop Entry]\nType=Application\nName=Zentick\nIcon=com.zentick.desktop-clock\n"
            "Exec=\"/opt/zentick/bin/zentick\"\nTerminal=false\n");
  EXPECT_EQ(run_unprivileged(machine, [&] { return error_of(autostart.disable()) ? 1 : 0; }), 0);
  EXPECT_FALSE(std::filesystem::exists(user_entry()));
}

TEST_F(XdgStartupFixture, AMachineEntryANormalUserCannotRemoveStaysEnabled) {
  ASSERT_EQ(store.set_entry(StartupScope::machine, {"Zentick", "/opt/zentick/bin/zentick"}),
            std::nullopt);
  const int status = run_unprivileged(machine, [&] {
    auto refused = store.remove_entry(StartupScope::machine, "Zentick");
    if (!refused || refused->kind != Kind::access_denied) return 1;
    if (error_of(autostart.disable())) return 2;
    if (as_variant(autostart.is_enabled()) != Enabled{true}) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(machine_entry()));
}

TEST_F(XdgStartupFixture, AnEntrySwitchedOffByTheDesktopIsNotEnabled) {
  const struct {
    const char* why;
    std::filesystem::path where;
    std::string text;
    bool expected;
  } cases[] = {
      {"user copy hidden", user_entry(), "[Desktop Entry]\nExec=zentick\nHidden=true\n", false},
      {"machine entry off in GNOME", machine_entry(),
       "[Desktop Entry]\r\nExec=zentick\r\nX-GNOME-Autostart-enabled = false\r\n", false},
      {"switched back on", user_entry(),
       "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"key in another group", user_entry(),
       "[Desktop Entry]\nExec=zentick\n[Desktop Action x]\nHidden=true\n", true},
      {"commented out", user_entry(), "[Desktop Entry]\n# Hidden=true\n", true},
      {"Hidden=false", user_entry(), "[Desktop Entry]\nHidden=false\n", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(machine_entry());
    std::filesystem::remove(user_entry());
    testing::write_file(c.where, c.text);
    EXPECT_EQ(as_variant(autostart.is_enabled()), Enabled{c.expected}) << c.why;
  }
  // Enabling writes a fresh machine entry, but the user's own switch-off still wins.
  std::filesystem::remove(machine_entry());
  testing::write_file(user_entry(), "[Desktop Entry]\nHidden=true\n");
  EXPECT_EQ(error_of(autostart.enable()), std::nullopt);
  EXPECT_EQ(as_variant(autostart.is_enabled()), Enabled{false});
}

TEST_F(XdgStartupFixture, ReportsFailuresAsValuesWithTheirKind) {
  // The machine folder is a file: creating inside it is neither missing nor refused.
  std::filesystem::remove(machine);
  testing::write_file(machine, "not a folder");
  auto error = store.set_entry(StartupScope::machine, {"Zentick", "/p"});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, Kind::other);
  EXPECT_NE(error->message.find(machine.string()), std::string::npos) << error->message;
  EXPECT_EQ(error_of(autostart.enable()), error->message)
      << "only a refusal falls back to the user";

  error = store.remove_entry(StartupScope::user, "Zentick");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, Kind::not_found);

  XdgStartupStore without_user{machine, std::nullopt};
  EXPECT_TRUE(without_user.set_entry(StartupScope::user, {"Zentick", "/p"}));
  EXPECT_TRUE(store.set_entry(StartupScope::user, {"../Zentick", "/p"}))
      << "names stay in the folder";

  // A directory where the entry goes is not an entry.
  std::filesystem::create_directories(user_entry());
  EXPECT_EQ(store.read_entry(StartupScope::user, "Zentick"),
            (std::variant<bool, StartupError>{false}));
}

TEST_F(XdgStartupFixture, EntriesAreValidDesktopFilesWithTheThemeIcon) {
  const std::string paths[] = {
      "/usr/bin/zentick",         "/opt/My Apps/zentick", "/opt/100%/$HOME/`x`/\"q\"/zentick",
      "/opt/back\\slash/zentick", "/opt/时钟/zentick",
  };
  for (const auto& program : paths) {
    ASSERT_EQ(store.set_entry(StartupScope::user, {"Zentick", program}), std::nullopt) << program;
    const auto checked = validate_desktop_file(user_entry(), folder.path() / "validator.log");
    if (!checked) GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(*checked, (std::pair<int, std::string>{0, ""})) << program;
    EXPECT_NE(testing::read_file(user_entry()).find("\nIcon=com.zentick.desktop-clock\n"),
              std::string::npos)
        << "the icon the package installs in the hicolor theme";
  }
}

TEST(DesktopExecValue, QuotesAndEscapesThePath) {
  const struct {
    std::string path;
    std::optional<std::string> exec;
  } cases[] = {
      {"/usr/bin/zentick", "\"/usr/bin/zentick\""},
      {"/opt/My Apps/zentick", "\"/opt/My Apps/zentick\""},
      {"/opt/100%/zentick", "\"/opt/100%%/zentick\""},
      {"/opt/$HOME/`x`/\"q\"", "\"/opt/\\\\$HOME/\\\\`x\\\\`/\\\\\"q\\\\\"\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/line\nbreak", "\"/opt/line\\nbreak\""},
      {"/opt/时钟/zentick", "\"/opt/时钟/zentick\""},
      {std::string("/opt/bell\a"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_exec_value(c.path), c.exec) << c.path;
  }
  const auto text = desktop_entry_text({"Zentick", "/opt/line\nbreak"});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("\nbreak"), std::string::npos) << "a line break in the path adds no key";
}

TEST(XdgFolders, FollowsTheBaseDirectoryVariables) {
  const auto folders = [](std::map<std::string, std::string> vars) {
    return XdgFolders([vars](std::string_view name) -> std::optional<std::string> {
      const auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    });
  };
  const auto set = folders({{"HOME", "/home/u"},
                            {"XDG_CONFIG_HOME", "/x/config"},
                            {"XDG_DATA_HOME", "/x/data"},
                            {"XDG_CACHE_HOME", "/x/cache"}});
  EXPECT_EQ(set.roaming_data(), std::filesystem::path("/x/config"));
  EXPECT_EQ(set.local_data(), std::filesystem::path("/x/data"));
  EXPECT_EQ(set.cache(), std::filesystem::path("/x/cache"));

  const auto defaults =
      folders({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "relative/data"}});
  EXPECT_EQ(defaults.roaming_data(), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(defaults.local_data(), std::filesystem::path("/home/u/.local/share"));
  EXPECT_EQ(defaults.cache(), std::filesystem::path("/home/u/.cache"));

  EXPECT_EQ(XdgStartupStore::for_this_user(set).read_entry(StartupScope::user, "Zentick"),
            (std::variant<bool, StartupError>{false}));
}

}  // namespace
}  // namespace zentick::platform::linux_host
