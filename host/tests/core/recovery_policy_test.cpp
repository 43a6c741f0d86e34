#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
  using enum PageLoss;
  // What happens at each moment: a report of the stall, or the page seen to answer.
  struct Event {
    std::int64_t at;  // ms after the start
    bool answered = false;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<PageLoss> answers;  // one per report
  };
  const Case cases[] = {
      {"a single report", {{0}}, {wait}},
      {"reports every 4 s: the reload at 12 s",
       {{0}, {4000}, {8000}, {12000}},
       {wait, wait, wait, reload}},
      {"exactly 10 s", {{0}, {5000}, {10000}}, {wait, wait, reload}},
      {"after a reload the wait begins again",
       {{0}, {5000}, {10000}, {14000}, {18000}, {22000}, {26000}},
       {wait, wait, reload, wait, wait, wait, reload}},
      // The page answered between two stalls: the second is measured from its own first report.
      {"a stall, the page answers, a new stall",
       {{0}, {5000}, {6000, true}, {25000}, {30000}, {35000}},
       {wait, wait, wait, wait, reload}},
      {"reports 15 s apart still one stall", {{0}, {15000}}, {wait, reload}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clocked clocked;
    const std::int64_t start = clocked.now;
    std::vector<PageLoss> answers;
    for (const Event& e : c.events) {
      clocked.now = start + e.at;
      if (e.answered) {
        clocked.policy.page_responded();
      } else {
        answers.push_back(clocked.policy.page_unresponsive());
      }
    }
    EXPECT_EQ(answers, c.answers);
  }
}

// However seldom the runtime repeats its report, the stall counts from the first one: the page
// is reloaded at the first report at least 10 s after it.
TEST(RecoveryPolicy, MeasuresAStallFromItsFirstReportWhateverTheInterval) {
  struct Case {
    std::int64_t interval_ms;
    int reports_to_reload;  // the report that brings the reload, counting from 1
  };
  const Case cases[] = {{2000, 6}, {5000, 3}, {15000, 2}, {30000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval_ms);
    Clocked clocked;
    int reloaded_at = 0;
    for (int report = 1; report <= 10 && !reloaded_at; ++report) {
      if (clocked.policy.page_unresponsive() == PageLoss::reload) reloaded_at = report;
      clocked.now += c.interval_ms;
    }
    EXPECT_EQ(reloaded_at, c.reports_to_reload);
  }
}

// A crashed page, or one that stays hung, is reloaded as a lost browser is replaced: at most three
// times in five minutes, and then the widget gives up. Both kinds share the one count of reloads.
TEST(RecoveryPolicy, ReloadsACrashedOrHungPageAtMostThreeTimesInFiveMinutes) {
  using enum PageLoss;
  constexpr std::int64_t minute = 60'000;
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, bool>> crashes_at;  // ms after the start; false: a stall
    std::vector<PageLoss> answers;
  };
  const Case cases[] = {
      {"fifty crashes in a row", {}, {}},  // filled below
      {"the fourth within five minutes",
       {{0, true}, {minute, true}, {2 * minute, true}, {5 * minute - 1, true}},
       {reload, reload, reload, give_up}},
      {"the first has left the window",
       {{0, true}, {minute, true}, {2 * minute, true}, {5 * minute, true}},
       {reload, reload, reload, reload}},
      {"crashes and hangs together",
       {{0, true}, {1000, false}, {12000, false}, {13000, true}, {14000, true}},
       {reload, wait, reload, reload, give_up}},
  };
  for (const Case& given : cases) {
    Case c = given;
    if (c.crashes_at.empty()) {
      for (int i = 0; i < 50; ++i) c.crashes_at.push_back({i * 1000, true});
      c.answers = {reload, reload, reload};
      c.answers.resize(50, give_up);
    }
    SCOPED_TRACE(c.name);
    Clocked clocked;
    const std::int64_t start = clocked.now;
    std::vector<PageLoss> answers;
    for (const auto& [at, crash] : c.crashes_at) {
      clocked.now = start + at;
      answers.push_back(crash ? clocked.policy.page_exited() : clocked.policy.page_unresponsive());
    }
    EXPECT_EQ(answers, c.answers);
  }
  EXPECT_EQ(RecoverySettings{}.start_deadline_ms, 30000);
}

TEST(RecoveryPolicy, RecoversNothingOnceTheSessionEnds) {
  Clocked clocked;
  EXPECT_EQ(clocked.policy.retry_delay(0), 250);
  clocked.policy.session_ending();
  EXPECT_TRUE(clocked.policy.ending());
  EXPECT_EQ(clocked.policy.browser_lost(), BrowserLoss::ignore);
  EXPECT_EQ(clocked.policy.page_exited(), PageLoss::ignore);
  EXPECT_EQ(clocked.policy.retry_delay(0), std::nullopt);
  for (int i = 0; i < 5; ++i) {
    clocked.now += 5000;
    EXPECT_EQ(clocked.policy.page_unresponsive(), PageLoss::ignore);
  }
}

}  // namespace
}  // namespace zentick::lifecycle
