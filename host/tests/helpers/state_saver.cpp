// Test helper for the kill -9 test: saves the window-state file in a loop until it is killed.
//   zentick_state_saver <target file> <ready descriptor>
// After the first save it writes one byte to the descriptor, so the killer knows the loop runs.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plugins/window_state/atomic_file.hpp"
#include "plugins/window_state/state_file.hpp"
#include "support/state_file_caches.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string target = argv[1];
  const int ready = std::atoi(argv[2]);
  const std::string small =
      zentick::plugins::write_state_file(zentick::testing::small_state_cache());
  const std::string large =
      zentick::plugins::write_state_file(zentick::testing::large_state_cache());
  zentick::plugins::write_file_atomically(target, large);
  const char byte = 'r';
  if (write(ready, &byte, 1) != 1) return 3;
  for (unsigned long i = 1;; ++i) {
    zentick::plugins::write_file_atomically(target, i % 2 ? small : large);
  }
}
