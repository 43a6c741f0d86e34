#include "lifecycle/recovery_policy.hpp"

#include <utility>

namespace zentick::lifecycle {

bool RecoveryCap::take(std::int64_t now) {
  while (!taken_.empty() && now - taken_.front() >= window_ms_) taken_.pop_front();
  if (static_cast<int>(taken_.size()) >= most_) return false;
  taken_.push_back(now);
  return true;
}

RecoveryPolicy::RecoveryPolicy(MonotonicClock clock, RecoverySettings settings)
    : clock_(std::move(clock)),
      settings_(std::move(settings)),
      recreations_(settings_.max_recreations, settings_.recreation_window_ms),
      reloads_(settings_.max_reloads, settings_.reload_window_ms) {}

BrowserLoss RecoveryPolicy::browser_lost() {
  if (ending_) return BrowserLoss::ignore;
  return recreations_.take(clock_()) ? BrowserLoss::recreate : BrowserLoss::give_up;
}

std::optional<std::int64_t> RecoveryPolicy::retry_delay(int retry) const {
  if (ending_ || retry < 0 || static_cast<std::size_t>(retry) >= settings_.retry_delays_ms.size()) {
    return std::nullopt;
  }
  return settings_.retry_delays_ms[static_cast<std::size_t>(retry)];
}

PageLoss RecoveryPolicy::reload() {
  unresponsive_since_.reset();  // the reloaded page starts afresh
  return reloads_.take(clock_()) ? PageLoss::reload : PageLoss::give_up;
}

PageLoss RecoveryPolicy::page_exited() {
  if (ending_) return PageLoss::ignore;
  return reload();
}

PageLoss RecoveryPolicy::page_unresponsive() {
  if (ending_) return PageLoss::ignore;
  const std::int64_t now = clock_();
  if (!unresponsive_since_) unresponsive_since_ = now;
  if (now - *unresponsive_since_ < settings_.unresponsive_reload_after_ms) return PageLoss::wait;
  return reload();
}

}  // namespace zentick::lifecycle
