#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace zentick::lifecycle {

// Milliseconds on a clock that never goes back (the steady clock in the program).
using MonotonicClock = std::function<std::int64_t()>;

struct RecoverySettings {
  // At most this many new views after a lost browser within the window below.
  int max_recreations = 3;
  std::int64_t recreation_window_ms = 5 * 60 * 1000;
  // How long a lost or closed browser is waited for before its profile is used again.
  std::int64_t browser_exit_wait_ms = 2000;
  // The waits between tries of a creation refused while the old browser still holds the
  // profile; one entry per retry.
  std::vector<std::int64_t> retry_delays_ms = {250, 500, 1000, 2000, 4000};
  // An unresponsive page is reloaded once it has been reported for this long...
  std::int64_t unresponsive_reload_after_ms = 10000;
  // ...in reports no further apart than this (a longer silence means it came back).
  std::int64_t unresponsive_gap_ms = 15000;
};

// What to do about a browser process that is gone.
enum class BrowserLoss {
  recreate,  // make a new view in the same window and profile
  give_up,   // too many in a short time: tell the user and end
  ignore,    // the session is ending: the system took it
};

// The rules for a web view whose processes fail: how often a lost browser is replaced, how
// creation retries back off, when an unresponsive page is reloaded, and that nothing is
// recovered once the session ends. Decisions only; the backend does the work.
class RecoveryPolicy {
 public:
  explicit RecoveryPolicy(MonotonicClock clock, RecoverySettings settings = {});

  const RecoverySettings& settings() const { return settings_; }

  // The browser process exited. Counts a recreation when it answers `recreate`.
  BrowserLoss browser_lost();

  // Creation try number `retry` (0 for the first retry) failed with an error that passes once
  // the old browser has let go of the profile: how long to wait before trying again, or none
  // when the tries are used up.
  std::optional<std::int64_t> retry_delay(int retry) const;

  // A report that the page does not respond: true when it has lasted long enough to reload.
  // After a reload the next report starts a new wait.
  bool page_unresponsive();

  // The page's renderer exited: reload it, unless the session is ending.
  bool page_exited() const { return !ending_; }

  // The system announced the end of the session: later failures are its doing.
  void session_ending() { ending_ = true; }
  // ...and then took it back (another program refused to end).
  void session_continues() { ending_ = false; }
  bool ending() const { return ending_; }

 private:
  MonotonicClock clock_;
  RecoverySettings settings_;
  std::deque<std::int64_t> recreations_;  // when, oldest first, within the window
  std::optional<std::int64_t> unresponsive_since_;
  std::int64_t unresponsive_last_ = 0;
  bool ending_ = false;
};

}  // namespace zentick::lifecycle
