#pragma once

#include <filesystem>

#include "bridge/session.hpp"
#include "location/locate_direct.hpp"
#include "location/system_location.hpp"
#include "net/http_client.hpp"
#include "platform/event_loop.hpp"
#include "platform/folders.hpp"
#include "platform/monitors.hpp"
#include "platform/startup_store.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"
#include "time/wall_clock.hpp"

namespace zentick::platform {

// What a backend hands the start-up sequence: everything it runs on that differs between
// systems. The references must outlive the sequence.
struct Parts {
  const Folders& folders;
  const Monitors& monitors;
  StartupStore& startup_store;
  std::filesystem::path program;  // what the start-at-login entry starts
  net::HttpClientFactory http_clients;
  location::LocationServiceFactory location_services;
  time::WallClock clock;                             // what the clock offset is measured against
  location::DirectLocationSettings direct_location;  // where locate_direct's requests go
  bridge::Sha256 sha256;
  EventLoop& loop;
  WindowFactory make_window;
  WebViewFactory make_web_view;
  // Whether the program keeps a log file ("zentick.log" in the local data folder named by the
  // identifier): where standard error reaches no one. Otherwise standard error is the log.
  bool log_file = false;
};

}  // namespace zentick::platform
