#include "platform/windows/windows_app.hpp"

#include "platform/running_program.hpp"
#include "platform/windows/bcrypt_sha256.hpp"
#include "platform/windows/precise_clock.hpp"
#include "platform/windows/system_web_view.hpp"
#include "platform/windows/winhttp_client.hpp"
#include "platform/windows/winrt_location.hpp"

#include <filesystem>
#include <utility>

namespace zentick::platform::windows {

Parts WindowsPlatform::parts() {
  return {
      .folders = folders_,
      .monitors = monitors_,
      .startup_store = startup_store_,
      // Unknown: enabling start at login then fails with a clear text.
      .program = running_program_path().value_or(std::filesystem::path()),
      .http_clients = winhttp_client_factory(),
      .location_services = make_winrt_location_service,
      .clock = precise_unix_millis_now,
      .direct_location = {},
      .sha256 = bcrypt_sha256,
      .loop = loop_,
      .make_window =
          [this](const config::WindowSettings& settings, WindowEvents events) {
            return loop_.make_window(settings, std::move(events));
          },
      // The window is the one make_window made.
      .make_web_view =
          [](Window& window, const WebViewSetup& setup) {
            return make_system_web_view(static_cast<Win32Window&>(window), setup);
          },
      // A windowed program's standard error reaches no one.
      .log_file = true,
  };
}

}  // namespace zentick::platform::windows
