// The window-state file reader on arbitrary bytes: it never crashes, and whatever it accepts
// writes back to a file it reads as the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/window_state/state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto cache = zentick::plugins::read_state_file(bytes);
  if (cache &&
      zentick::plugins::read_state_file(zentick::plugins::write_state_file(*cache)) != cache) {
    std::abort();
  }
  return 0;
}
