#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/host_commands.hpp"
#include "bridge/router.hpp"
#include "bridge/session.hpp"
#include "config/context.hpp"
#include "config/identity.hpp"
#include "location/locate_direct.hpp"
#include "location/system_location.hpp"
#include "logging/log_file.hpp"
#include "plugins/autostart/autostart.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "runtime/runtime.hpp"
#include "time/ntp_offset_command.hpp"

namespace zentick::app {
namespace {

void report(std::string_view what, std::string_view detail, const logging::Log& log) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  log(std::string(what) + ": " + std::string(detail));
}

constexpr std::string_view running_failed = "error while running zentick";

}  // namespace

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

int run(platform::Parts& parts, const config::EmbeddedAssets& assets, Seams seams) {
  const auto step = [&seams](std::string_view name) {
    if (seams.step) seams.step(name);
  };
  const std::string identifier(config::identity.identifier);
  const std::string label(config::main_window.label);
  // The program's own events (start, start-up failures, the web view's recovery, the exit),
  // never page data or anything of a command: commands write no log.
  // A local data folder that cannot be written leaves the log in the temporary folder, where a
  // user told of the failure is told to look.
  std::optional<logging::LogFile> log_file;
  std::optional<std::filesystem::path> log_moved_to;
  if (parts.log_file) {
    std::optional<std::filesystem::path> usual;
    std::vector<std::filesystem::path> places;
    if (const auto local = parts.folders.local_data()) {
      usual = *local / identifier / "zentick.log";
      places.push_back(*usual);
    }
    if (const auto temporary = parts.folders.temporary()) {
      places.push_back(*temporary / identifier / "zentick.log");
    }
    if (const auto chosen = logging::writable_file(places)) {
      log_file.emplace(*chosen, parts.clock);
      if (chosen != usual) log_moved_to = *chosen;
    } else if (usual) {
      log_file.emplace(*usual, parts.clock);
    }
  }
  const logging::Log log = [&log_file](std::string_view line) {
    if (log_file) log_file->write(line);
  };
  log("start " + std::string(config::identity.product_name) + " " +
      std::string(config::identity.version));
  if (log_moved_to) log("the local data folder cannot be written: the log is kept here instead");
  const auto finish = [&seams, &log](int status) {
    log("exit with status " + std::to_string(status));
    seams.finish(status);
    return status;
  };
  const auto fail = [&finish, &log](std::string_view what, std::string_view detail) {
    report(what, detail, log);
    return finish(startup_failure_status);
  };
  runtime::Runtime runtime;
  bridge::Router router;

  // 1. The window-state plug-in: position only, in the roaming folder named by the identifier.
  step("register window-state");
  plugins::WindowStatePlugin window_state(parts.folders, parts.monitors,
                                          {.folder_name = identifier});
  window_state.register_commands(router);

  // 2. The autostart plug-in: the product name and the running program.
  step("register autostart");
  plugins::register_autostart_commands(
      router, runtime,
      std::make_shared<plugins::Autostart>(
          parts.startup_store,
          platform::StartupEntry{std::string(config::identity.product_name), parts.program}));

  // 3. The command router. The window exists only once the loop runs.
  step("install router");
  std::unique_ptr<platform::Window> window;
  time::NtpSettings ntp;
  ntp.clock = parts.clock;
  bridge::add_host_commands(
      router,
      {
          .exit = [&parts](int status) { parts.loop.exit(status); },
          .calling_window = [&window] { return window.get(); },
          .ntp_offset = time::make_ntp_offset_command(runtime, ntp, parts.http_clients),
          .locate_system = location::make_locate_system_command(runtime, parts.location_services),
          .locate_direct = location::make_locate_direct_command(runtime, parts.direct_location,
                                                                parts.http_clients),
      });

  // 4. The configuration context, on a start-up thread with an 8 MiB stack.
  std::optional<config::Context> context;
  std::string context_error;
  const Status thread = seams.start_thread(
      [&] {
        step("build context");
        auto built = config::build_context(assets);
        if (auto* ok = std::get_if<config::Context>(&built)) {
          context.emplace(*ok);
        } else {
          context_error = std::get<config::ContextError>(built).message;
        }
      },
      startup_stack_bytes);
  if (!thread.ok()) return fail("unable to create thread with 8MiB stack", thread.error());
  if (!context)
    return fail("the generated configuration context failed during creation", context_error);

  // 5. The application: plug-in setup, then the window "main", centred, with its web view, moved
  // to the saved position where a monitor holds it, shown, and the page loaded.
  step("open display");
  if (const Status opened = parts.loop.open(); !opened.ok()) {
    return fail(running_failed, opened.error());
  }
  window_state.setup();
  const bridge::Session session({
      .router = router,
      .capability = context->capability,
      .window_label = label,
      .assets = context->assets,
      .sha256 = parts.sha256,
      .post = [&parts](std::function<void()> task) { parts.loop.post(std::move(task)); },
  });
  std::unique_ptr<platform::WebView> web_view;
  std::optional<std::string> failure;
  bool save_after_failure = false;  // the page had run: its window's place is the user's
  const auto started = [&] {
    step("create window");
    auto made = parts.make_window(
        context->window,
        {
            .moved = [&](platform::PhysicalPoint p) { window_state.on_moved(label, p.x, p.y); },
            .placed = [&](platform::PhysicalPoint p) { window_state.on_placed(label, p.x, p.y); },
            .close_requested = [&] { window_state.on_close_requested(label); },
            .move_ended = [&] { window_state.save(); },
            .session_ending = [&] { window_state.save(); },
            .monitors_changed = [&] { window_state.on_monitors_changed(label); },
        });
    if (!made.ok()) {
      failure = made.error();
      return parts.loop.exit(startup_failure_status);
    }
    window = std::move(made).value();
    const auto local = parts.folders.local_data();
    const auto cache = parts.folders.cache();
    if (!local || !cache) {
      failure = "the per-user data folders are unknown";
      return parts.loop.exit(startup_failure_status);
    }
    step("create web view");
    // A view made in steps may still fail once the loop runs: start-up ends the same way.
    const auto view_failed = [&](platform::WebViewFailure lost) {
      if (failure) return;
      failure = std::move(lost.reason);
      save_after_failure = lost.after_start;
      parts.loop.exit(startup_failure_status);
    };
    auto view = parts.make_web_view(*window, {*context, session, *local / identifier,
                                              *cache / identifier, view_failed, log, log_moved_to});
    if (!view.ok()) {
      failure = view.error();
      return parts.loop.exit(startup_failure_status);
    }
    web_view = std::move(view).value();
    step("restore window");
    window_state.window_ready(label, *window);
    step("show window");
    window->show();
    web_view->load_page();
  };
  // The exit run event: the window-state plug-in saves. A start-up that failed before the page
  // ran saves nothing (the window could not have been moved); a web view lost later does.
  const auto exiting = [&] {
    if (failure && !save_after_failure) return;
    if (!window) return window_state.on_exit({});
    const plugins::WindowStatePlugin::OpenWindow open[] = {{label, *window}};
    window_state.on_exit(open);
  };

  // 6. The event loop, until quit_app or a close from the system has saved the position.
  step("run event loop");
  const int status = parts.loop.run(started, exiting);
  if (failure) return fail(running_failed, *failure);
  return finish(status);
}

}  // namespace zentick::app
