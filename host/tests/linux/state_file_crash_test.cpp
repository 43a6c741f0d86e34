#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "plugins/window_state/atomic_file.hpp"
#include "plugins/window_state/state_file.hpp"
#include "support/spawn_program.hpp"
#include "support/state_file_caches.hpp"
#include "support/temp_folder.hpp"

namespace zentick::plugins {
namespace {

// The saver program beside this test program.
std::filesystem::path saver_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zentick_state_saver";
}

// Waits up to 20 s for the child's ready byte.
bool child_ready(int fd) {
  pollfd wait_for{fd, POLLIN, 0};
  char byte = 0;
  return poll(&wait_for, 1, 20'000) == 1 && read(fd, &byte, 1) == 1;
}

// 500 kills, each at a random moment of a running save loop: between saves, inside the write of
// the temporary file, or around the rename. The saver is a small program of its own, so a round
// costs a program start of a few milliseconds even under the sanitizers.
TEST(StateFileCrash, KillNineNeverLeavesAnUnreadableFile) {
  const testing::TempFolder folder;
  const auto target = folder.path() / ".window-state.json";
  const std::string saver = saver_program().string();
  ASSERT_TRUE(std::filesystem::exists(saver)) << saver;
  // At least 500 kills, and as many more as it takes for 50 of them to land inside a write: how
  // often a kill lands there depends on how busy the machine is.
  constexpr int min_rounds = 500;
  constexpr int min_torn = 50;
  constexpr int max_rounds = 3000;
  int rounds = 0;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 1500);
  const auto small = testing::small_state_cache();
  const auto large = testing::large_state_cache();
  int kills = 0;
  int torn_temporaries = 0;  // kills that landed after a temporary file was begun
  for (int round = 0; round < min_rounds || (torn_temporaries < min_torn && round < max_rounds);
       ++round, ++rounds) {
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t child =
        testing::spawn_program({saver, target.string(), "3"}, {testing::DupOnto{ready[1], 3}});
    close(ready[1]);
    ASSERT_GT(child, 0);
    const bool running = child_ready(ready[0]);
    close(ready[0]);
    if (running) std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(running) << "round " << round << ": the saver never started";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;

    const auto cache = read_state_file(testing::read_file(target));
    ASSERT_TRUE(cache) << "round " << round << ": the file is unreadable";
    ASSERT_TRUE(*cache == small || *cache == large) << "round " << round;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path() != target) {
        ++torn_temporaries;
        std::filesystem::remove(entry.path());
      }
    }
  }
  EXPECT_EQ(kills, rounds);
  // Proof that the kills hit the dangerous moment, not only the pauses between saves.
  EXPECT_GE(torn_temporaries, min_torn);
  RecordProperty("kills_inside_a_write", std::to_string(torn_temporaries));
}

// The child's checks on a full disk, inside a mount namespace of its own so the small file system
// it mounts vanishes with it. Exit 0: all held; 77: mounting is not permitted here; else the
// number of the check that failed.
[[noreturn]] void save_to_a_full_folder(const std::filesystem::path& folder) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
    _exit(77);
  }
  const auto target = folder / ".window-state.json";
  const std::string small = write_state_file(testing::small_state_cache());
  const std::string large = write_state_file(testing::large_state_cache());  // about 60 KB
  if (!write_file_atomically(target, small)) _exit(1);
  // Fill the disk, then free 8 KiB: the larger file begins to fit and then runs out of room.
  {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  { std::ofstream gap(folder / "gap", std::ios::binary); }
  std::error_code error;
  std::filesystem::resize_file(folder / "filler",
                               std::filesystem::file_size(folder / "filler") - 8192, error);
  if (error) _exit(2);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (write_file_atomically(target, large)) _exit(3);  // reported as saved: it cannot be
  }
  std::ifstream in(target, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (kept != small) _exit(4);  // the old file must stay whole
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name != ".window-state.json" && name != "filler" && name != "gap") _exit(5);
  }
  _exit(0);
}

TEST(StateFileFull, AFullDiskFailsTheSaveAndKeepsTheOldFileWhole) {
  const testing::TempFolder folder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) save_to_a_full_folder(folder.path());
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "no permission to mount a small file system; the injected write failures of "
                    "the plug-in tests cover this path";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace zentick::plugins
