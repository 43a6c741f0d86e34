// The end-to-end probe: the Linux host serving the probe page, console echoed to stdout.
#include "platform/linux/linux_app.hpp"

int main() {
  zentick::platform::linux_host::run_linux_app(zentick::config::embedded_assets(),
                                               {.console_to_stdout = true});
}
