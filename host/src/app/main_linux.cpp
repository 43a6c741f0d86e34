// The Linux program. It takes no options and reads no configuration file.
#include "platform/linux/linux_app.hpp"

int main() {
  zentick::platform::linux_host::run_linux_app(zentick::config::embedded_assets(), {});
}
