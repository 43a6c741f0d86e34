#pragma once

#include <string>

#include "config/asset_set.hpp"
#include "config/context.hpp"

namespace zentick::app {

// Ends the program at start-up: "<what>: <detail>" on standard error, exit status 101.
[[noreturn]] void fatal(const char* what, const std::string& detail);

// Builds the configuration context on a start-up thread with an 8 MiB stack and waits for it.
// A thread that cannot be created, or a context that cannot be built, ends the program.
config::Context build_context_on_startup_thread(const config::EmbeddedAssets& assets);

}  // namespace zentick::app
