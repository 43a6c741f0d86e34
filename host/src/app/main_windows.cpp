// The Windows program. It takes no options and reads no configuration file.
#include "platform/windows/windows_app.hpp"

int main() {
  zentick::platform::windows::run_windows_app(zentick::config::embedded_assets());
}
