// The shipped host and page, plus bench-only scripts: the first contentful paint, the first tick
// painted and the lateness of every tick. Environment (bench only):
//   ZENTICK_BENCH_OFF=renderer,backdrop,memory,fonts,layer   switch parts of the footprint tuning
//   off ZENTICK_BENCH_CLOCK=<ms since 1970>,<run ms> a fixed clock, for screenshots to compare
//   ZENTICK_BENCH_SCRIPT=<file>                  one more page script, for trying a page change
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/startup.hpp"
#include "bench_clock.hpp"
#include "platform/linux/linux_app.hpp"
#include "tick_reporter.hpp"

namespace {

constexpr const char* paint_reporter = R"js(
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (entry.name === "first-contentful-paint") {
      console.log("ZENTICK first-paint " + Math.round(performance.timeOrigin + entry.startTime));
    }
  }
}).observe({ type: "paint", buffered: true });
)js";

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool names(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

int main() {
  zentick::platform::linux_host::LinuxOptions linux_options;
  auto& options = linux_options.web_view;
  options.console_to_stdout = true;
  options.report_load_finished = true;
  const std::string_view off = env("ZENTICK_BENCH_OFF");
  linux_options.renderer_defaults = !names(off, "renderer");
  options.card_backdrop_off = !names(off, "backdrop");
  options.seconds_layer = !names(off, "layer");
  options.lean_memory = !names(off, "memory");
  linux_options.font_config = !names(off, "fonts");

  const std::string clock(env("ZENTICK_BENCH_CLOCK"));
  if (const auto comma = clock.find(','); comma != std::string::npos) {
    options.extra_script = zentick::bench::fixed_clock_script(std::stoll(clock.substr(0, comma)),
                                                              std::stoll(clock.substr(comma + 1)));
  }
  if (const std::string_view file = env("ZENTICK_BENCH_SCRIPT"); !file.empty()) {
    std::ostringstream text;
    text << std::ifstream(std::string(file)).rdbuf();
    options.extra_script += text.str();
  }
  options.extra_script += paint_reporter;
  options.extra_script += zentick::bench::tick_reporter;
  zentick::platform::linux_host::LinuxPlatform platform(std::move(linux_options));
  zentick::platform::Parts parts = platform.parts();
  return zentick::app::run(parts, zentick::config::embedded_assets());
}
