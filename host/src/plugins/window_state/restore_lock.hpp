#pragma once

#include <atomic>

namespace zentick::plugins {

// Held while a saved state is applied to a window. Unlike std::mutex, try_lock is defined on the
// thread that holds the lock (it fails): a backend whose move call reports the move back
// synchronously on the same thread (Win32's SetWindowPos sends WM_MOVE) must see the lock taken.
class RestoreLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) held_.wait(true);
  }
  bool try_lock() { return !held_.exchange(true, std::memory_order_acquire); }
  void unlock() {
    held_.store(false, std::memory_order_release);
    held_.notify_one();
  }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace zentick::plugins
