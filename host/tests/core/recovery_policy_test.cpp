#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lifecycle/recovery_policy.hpp"

namespace zentick::lifecycle {
namespace {

// A policy on a clock the test sets.
struct Clocked {
  std::int64_t now = 1'000'000;
  RecoveryPolicy policy{[this] { return now; }};
};

TEST(RecoveryPolicy, ReplacesALostBrowserAtMostThreeTimesInFiveMinutes) {
  using enum BrowserLoss;
  struct Case {
    const char* name;
    std::vector<std::int64_t> losses_at;  // ms after the start
    std::vector<BrowserLoss> answers;
  };
  constexpr std::int64_t minute = 60'000;
  const Case cases[] = {
      {"one loss", {0}, {recreate}},
      {"three quick losses", {0, 1000, 2000}, {recreate, recreate, recreate}},
      {"the fourth within five minutes",
       {0, 1000, 2000, 3000},
       {recreate, recreate, recreate, give_up}},
      {"the fourth just inside the window",
       {0, minute, 2 * minute, 5 * minute - 1},
       {recreate, recreate, recreate, give_up}},
      {"the first has left the window",
       {0, minute, 2 * minute, 5 * minute},
       {recreate, recreate, recreate, recreate}},
      {"spread over an hour",
       {0, 20 * minute, 40 * minute, 60 * minute, 61 * minute},
       {recreate, recreate, recreate, recreate, recreate}},
      // A refusal is not a recreation: the loss after it is still counted against the same three.
      {"refused losses do not count",
       {0, 1000, 2000, 3000, 4000, 5 * minute + 1},
       {recreate, recreate, recreate, give_up, give_up, recreate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clocked clocked;
    const std::int64_t start = clocked.now;
    std::vector<BrowserLoss> answers;
    for (const std::int64_t at : c.losses_at) {
      clocked.now = start + at;
      answers.push_back(clocked.policy.browser_lost());
    }
    EXPECT_EQ(answers, c.answers);
  }
}

TEST(RecoveryPolicy, BacksOffBetweenRetriesAndStopsAfterTheLast) {
  Clocked clocked;
  std::vector<std::optional<std::int64_t>> delays;
  for (int retry = -1; retry <= 5; ++retry) delays.push_back(clocked.policy.retry_delay(retry));
  const std::vector<std::optional<std::int64_t>> expected{std::nullopt, 250,  500,         1000,
                                                          2000,         4000, std::nullopt};
  EXPECT_EQ(delays, expected);
  EXPECT_EQ(clocked.policy.settings().browser_exit_wait_ms, 2000);
}

TEST(RecoveryPolicy, ReloadsAnUnresponsivePageOnlyOnceItHasLasted) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> reports_at;  // ms after the start
    std::vector<bool> reloads;
  };
  const Case cases[] = {
      {"a single report", {0}, {false}},
      {"reports every 4 s: the reload at 12 s",
       {0, 4000, 8000, 12000},
       {false, false, false, true}},
      {"exactly 10 s", {0, 5000, 10000}, {false, false, true}},
      {"after a reload the wait begins again",
       {0, 5000, 10000, 14000, 18000, 22000, 26000},
       {false, false, true, false, false, false, true}},
      // A silence longer than 15 s: the page had come back, and this is a new stall.
      {"a stall, recovery, a new stall",
       {0, 5000, 25000, 30000, 35000},
       {false, false, false, false, true}},
      {"reports 15 s apart still one stall", {0, 15000}, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clocked clocked;
    const std::int64_t start = clocked.now;
    std::vector<bool> reloads;
    for (const std::int64_t at : c.reports_at) {
      clocked.now = start + at;
      reloads.push_back(clocked.policy.page_unresponsive());
    }
    EXPECT_EQ(reloads, c.reloads);
  }
}

TEST(RecoveryPolicy, RecoversNothingOnceTheSessionEnds) {
  Clocked clocked;
  EXPECT_TRUE(clocked.policy.page_exited());
  EXPECT_EQ(clocked.policy.retry_delay(0), 250);
  clocked.policy.session_ending();
  EXPECT_TRUE(clocked.policy.ending());
  EXPECT_EQ(clocked.policy.browser_lost(), BrowserLoss::ignore);
  EXPECT_FALSE(clocked.policy.page_exited());
  EXPECT_EQ(clocked.policy.retry_delay(0), std::nullopt);
  for (int i = 0; i < 5; ++i) {
    clocked.now += 5000;
    EXPECT_FALSE(clocked.policy.page_unresponsive());
  }
}

}  // namespace
}  // namespace zentick::lifecycle
