#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/window_state/atomic_file.hpp"
#include "plugins/window_state/state_file.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace zentick::plugins {
namespace {

constexpr const char* target_variable = "ZENTICK_TEST_SAVE_LOOP_TARGET";

// Two caches of different sizes, so a torn file cannot pass for either.
StateCache small_cache() {
  return {{"main", WindowState{0, 0, 10, 20, 30, 40}}};
}
StateCache large_cache() {
  StateCache cache;
  for (int i = 0; i < 200; ++i) {
    cache["window-with-a-rather-long-label-" + std::to_string(i)] = WindowState{0, 0, i, -i, i, i};
  }
  return cache;
}

// Runs only inside the child that the crash test starts: saves forever until killed.
TEST(StateFileCrash, SaverChild) {
  const char* target = std::getenv(target_variable);
  if (!target) GTEST_SKIP() << "started by KillNineNeverLeavesAnUnreadableFile";
  const std::string small = write_state_file(small_cache());
  const std::string large = write_state_file(large_cache());
  for (unsigned long i = 0;; ++i) write_file_atomically(target, i % 2 ? small : large);
}

TEST(StateFileCrash, KillNineNeverLeavesAnUnreadableFile) {
  const testing::TempFolder folder;
  const auto target = folder.path() / ".window-state.json";
  const std::string variable = std::string(target_variable) + "=" + target.string();
  std::vector<std::string> env_strings{variable};
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=StateFileCrash.SaverChild";
  char* argv[] = {self.data(), filter.data(), nullptr};

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 3000);
  const auto small = small_cache();
  const auto large = large_cache();
  int kills = 0;
  for (int round = 0; round < 60; ++round) {
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    // Let it reach the loop (the first round waits for the first file), then kill at random.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (round == 0 && !std::filesystem::exists(target) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(5000 + pause_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;

    const auto cache = read_state_file(testing::read_file(target));
    ASSERT_TRUE(cache) << "round " << round << ": the file is unreadable";
    EXPECT_TRUE(*cache == small || *cache == large) << "round " << round;
  }
  EXPECT_GT(kills, 50) << "the saver should have been killed mid-loop nearly every round";
}

}  // namespace
}  // namespace zentick::plugins
