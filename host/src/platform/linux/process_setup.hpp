#pragma once

#include <optional>
#include <string>

namespace zentick::platform::linux_host {

// Process-wide choices that must be made before GTK starts, while the process is still
// single-threaded.
void prepare_process();

// Opens the display; gives the reason when there is none.
std::optional<std::string> open_display();

}  // namespace zentick::platform::linux_host
