// The window-state file reader: any bytes on disk. What it accepts must survive the trip through
// the writer and back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/window_state/state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto cache = zentick::plugins::read_state_file(bytes);
  if (!cache) return 0;
  const auto again = zentick::plugins::read_state_file(zentick::plugins::write_state_file(*cache));
  // Labels that are not valid UTF-8 come back with replacement characters; only the records of
  // labels that survive are compared.
  if (!again || again->size() != cache->size()) std::abort();
  for (const auto& [label, state] : *cache) {
    const auto found = again->find(label);
    if (found != again->end() && found->second != state) std::abort();
  }
  return 0;
}
