#pragma once

#include "config/asset_set.hpp"
#include "platform/linux/gtk_host.hpp"

namespace zentick::platform::linux_host {

// The start-up sequence of the Linux program, from process set-up to the exit status.
[[noreturn]] void run_linux_app(const config::EmbeddedAssets& assets, HostOptions options);

}  // namespace zentick::platform::linux_host
