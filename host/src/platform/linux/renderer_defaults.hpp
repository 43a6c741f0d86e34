#pragma once

namespace zentick::platform::linux_host {

// Sets the software-renderer environment defaults when GL can only be llvmpipe. A value the user
// set already wins. Call at the very start of the process: it calls setenv, so no other thread
// may be running yet.
void apply_renderer_defaults();

}  // namespace zentick::platform::linux_host
