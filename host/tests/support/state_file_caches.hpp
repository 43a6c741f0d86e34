#pragma once

#include <string>

#include "plugins/window_state/state_file.hpp"

namespace zentick::testing {

// Two caches of different sizes, so a torn file cannot pass for either. The kill -9 test and the
// saver program it kills both build them from here.
inline plugins::StateCache small_state_cache() {
  return {{"main", plugins::WindowState{0, 0, 10, 20, 30, 40}}};
}

inline plugins::StateCache large_state_cache() {
  plugins::StateCache cache;
  for (int i = 0; i < 200; ++i) {
    cache["window-with-a-rather-long-label-" + std::to_string(i)] =
        plugins::WindowState{0, 0, i, -i, i, i};
  }
  return cache;
}

}  // namespace zentick::testing
