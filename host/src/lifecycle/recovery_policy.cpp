#include "lifecycle/recovery_policy.hpp"

#include <utility>

namespace zentick::lifecycle {

RecoveryPolicy::RecoveryPolicy(MonotonicClock clock, RecoverySettings settings)
    : clock_(std::move(clock)), settings_(std::move(settings)) {}

BrowserLoss RecoveryPolicy::browser_lost() {
  if (ending_) return BrowserLoss::ignore;
  const std::int64_t now = clock_();
  while (!recreations_.empty() && now - recreations_.front() >= settings_.recreation_window_ms) {
    recreations_.pop_front();
  }
  if (static_cast<int>(recreations_.size()) >= settings_.max_recreations) {
    return BrowserLoss::give_up;
  }
  recreations_.push_back(now);
  return BrowserLoss::recreate;
}

std::optional<std::int64_t> RecoveryPolicy::retry_delay(int retry) const {
  if (ending_ || retry < 0 || static_cast<std::size_t>(retry) >= settings_.retry_delays_ms.size()) {
    return std::nullopt;
  }
  return settings_.retry_delays_ms[static_cast<std::size_t>(retry)];
}

bool RecoveryPolicy::page_unresponsive() {
  if (ending_) return false;
  const std::int64_t now = clock_();
  if (!unresponsive_since_ || now - unresponsive_last_ > settings_.unresponsive_gap_ms) {
    unresponsive_since_ = now;
  }
  unresponsive_last_ = now;
  if (now - *unresponsive_since_ < settings_.unresponsive_reload_after_ms) return false;
  unresponsive_since_.reset();
  return true;
}

}  // namespace zentick::lifecycle
