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
  // At most this many reloads of a crashed or hung page within the window below.
  int max_reloads = 3;
  std::int64_t reload_window_ms = 5 * 60 * 1000;
  // How long a lost or closed browser is waited for before its profile is used again.
  std::int64_t browser_exit_wait_ms = 2000;
  // The waits between tries of a creation refused while the old browser still holds the
  // profile; one entry per retry.
  std::vector<std::int64_t> retry_delays_ms = {250, 500, 1000, 2000, 4000};
  // An unresponsive page is reloaded once it has been reported for this long, counted from the
  // first report of the stall however often the runtime repeats it.
  std::int64_t unresponsive_reload_after_ms = 10000;
  // From the start of a view's creation (at start-up, or after a lost browser) to its page's
  // load: a runtime that has not got there by then is not going to.
  std::int64_t start_deadline_ms = 30000;
};

// At most `most` recoveries within any `window_ms`: the cap of each kind of recovery.
class RecoveryCap {
 public:
  RecoveryCap(int most, std::int64_t window_ms) : most_(most), window_ms_(window_ms) {}
  // Counts a recovery at `now` and answers true, or answers false when the cap is used up
  // (a refusal is not counted).
  bool take(std::int64_t now);

 private:
  int most_;
  std::int64_t window_ms_;
  std::deque<std::int64_t> taken_;  // when, oldest first, within the window
};

// What to do about a browser process that is gone.
enum class BrowserLoss {
  recreate,  // make a new view in the same window and profile
  give_up,   // too many in a short time: tell the user and end
  ignore,    // the session is ending: the system took it
};

// What to do about a page whose renderer crashed or stopped answering.
enum class PageLoss {
  wait,     // a stall not yet long enough: it may pass by itself
  reload,   // bring the page back (it keeps its state in local storage)
  give_up,  // reloaded too often in a short time: tell the user and end
  ignore,   // the session is ending: the system took it
};

// The rules for a web view whose processes fail: how often a lost browser is replaced and a
// page reloaded, how creation retries back off, when an unresponsive page is reloaded, and that
// nothing is recovered once the session ends. Decisions only; the backend does the work.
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

  // The page's renderer exited: `reload`, `give_up` or `ignore`. Counts a reload.
  PageLoss page_exited();

  // A report that the page does not respond. The stall is measured from the first report of
  // its episode; the episode ends with a reload or when the page is seen to answer.
  PageLoss page_unresponsive();
  // The page was seen to run (it answered a probe, posted a message or loaded): a later report
  // begins a new stall.
  void page_responded() { unresponsive_since_.reset(); }

  // The system announced the end of the session: later failures are its doing.
  void session_ending() { ending_ = true; }
  // ...and then took it back (another program refused to end).
  void session_continues() { ending_ = false; }
  bool ending() const { return ending_; }

 private:
  PageLoss reload();

  MonotonicClock clock_;
  RecoverySettings settings_;
  RecoveryCap recreations_;
  RecoveryCap reloads_;
  std::optional<std::int64_t> unresponsive_since_;
  bool ending_ = false;
};

}  // namespace zentick::lifecycle
