// The shipped host and page, plus a script that reports the first contentful paint.
#include "platform/linux/linux_app.hpp"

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

}  // namespace

int main() {
  zentick::platform::linux_host::run_linux_app(
      zentick::config::embedded_assets(),
      {.console_to_stdout = true, .report_load_finished = true, .extra_script = paint_reporter});
}
