// Test helper for the kill -9 test: saves the window-state file in a loop until it is killed.
//   zentick_state_saver <target file> <ready descriptor>
// After the first save it writes one byte to the descriptor, so the killer knows the loop runs.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plugins/window_state/atomic_file.hpp"
#include "plugins/window_state/state_file.hpp"

namespace {

using zentick::plugins::StateCache;
using zentick::plugins::WindowState;

// Two caches of different sizes, so a torn file cannot pass for either; the test builds the same.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string target = argv[1];
  const int ready = std::atoi(argv[2]);
  const std::string small = zentick::plugins::write_state_file(small_cache());
  const std::string large = zentick::plugins::write_state_file(large_cache());
  zentick::plugins::write_file_atomically(target, large);
  const char byte = 'r';
  if (write(ready, &byte, 1) != 1) return 3;
  for (unsigned long i = 1;; ++i) {
    zentick::plugins::write_file_atomically(target, i % 2 ? small : large);
  }
}
