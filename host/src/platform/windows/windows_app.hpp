#pragma once

#include "config/asset_set.hpp"

namespace zentick::platform::windows {

// The start-up sequence of the Windows program, from the plug-ins to the exit status.
[[noreturn]] void run_windows_app(const config::EmbeddedAssets& assets);

}  // namespace zentick::platform::windows
