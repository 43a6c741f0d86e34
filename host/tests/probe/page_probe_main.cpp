// The shipped host and page for the end-to-end tests of the widget, with the page's console on
// standard output and one more script that reports, as "PROBE key value" lines, what the tests
// cannot read off the screen; ZENTICK_PROBE_SCRIPT adds a test's own script after it.
#include <cstdlib>
#include <string>

#include "app/startup.hpp"
#include "platform/linux/linux_app.hpp"

namespace {

constexpr const char* reporter = R"js(
"use strict";
(() => {
  const say = (key, value) => console.log(`PROBE ${key} ${value}`);
  document.addEventListener("DOMContentLoaded", () => {
    const menu = document.getElementById("menu");
    new MutationObserver(() => say("menu", menu.hidden ? "hidden" : "shown"))
      .observe(menu, { attributes: true, attributeFilter: ["hidden"] });
    say("page", "ready");
  });
  // The host takes the page's messages in order, so once it has answered one sent after the
  // page's own handlers of a press, it has handled what they asked of it (a drag, say).
  const bridge = window.__ZENTICK__;
  const invoke = bridge && bridge.core && bridge.core.invoke;
  window.addEventListener("pointerdown", (event) => {
    if (!invoke) return;
    const done = () => say("press-handled", event.button);
    invoke("probe_sync").then(done, done);
  });
})();
)js";

}  // namespace

int main() {
  zentick::platform::linux_host::LinuxOptions options;
  options.web_view.console_to_stdout = true;
  // A test may add a script of its own, run after the reporter at the start of the document.
  std::string script = reporter;
  if (const char* extra = std::getenv("ZENTICK_PROBE_SCRIPT"); extra != nullptr) script += extra;
  options.web_view.extra_script = script;
  zentick::platform::linux_host::LinuxPlatform platform(options);
  zentick::platform::Parts parts = platform.parts();
  return zentick::app::run(parts, zentick::config::embedded_assets());
}
