#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/program_link.hpp"
#include "platform/running_program.hpp"
#include "support/spawn_program.hpp"
#include "support/temp_folder.hpp"

namespace zentick::platform::linux_host {
namespace {

// A copy of sleep(1) running from `program` until the test ends it.
class RunningCopy {
 public:
  explicit RunningCopy(const std::filesystem::path& program) {
    std::filesystem::copy_file("/bin/sleep", program);
    pid_ = testing::spawn_program({program.string(), "60"});
  }
  ~RunningCopy() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  std::filesystem::path link() const { return "/proc/" + std::to_string(pid_) + "/exe"; }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(ProgramPathFromLink, NamesWhereTheProgramLivesEvenAfterAnUpgradeReplacedIt) {
  testing::TempFolder folder;
  const struct {
    const char* why;
    std::string name;
    bool replace;  // a new file renamed over the running one, as dpkg does
    bool remove;
  } cases[] = {
      {"running as installed", "zentick", false, false},
      {"upgraded while running", "zentick", true, false},
      {"removed while running", "zentick", false, true},
      {"a file really named so", "zentick (deleted)", false, false},
  };
  for (const auto& c : cases) {
    const auto dir = folder.path() / std::to_string(&c - cases);
    std::filesystem::create_directories(dir);
    const auto program = dir / c.name;
    RunningCopy copy(program);
    ASSERT_TRUE(copy.started()) << c.why;
    if (c.replace) {
      std::filesystem::copy_file("/bin/sleep", dir / "zentick.new");
      std::filesystem::rename(dir / "zentick.new", program);
    }
    if (c.remove) std::filesystem::remove(program);
    EXPECT_EQ(program_path_from_link(copy.link()), program) << c.why;
  }
  EXPECT_EQ(program_path_from_link(folder.path() / "no-such-link"), std::nullopt);
}

TEST(RunningProgramPath, IsThisTestProgram) {
  const auto path = running_program_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "zentick_linux_tests");
}

}  // namespace
}  // namespace zentick::platform::linux_host
