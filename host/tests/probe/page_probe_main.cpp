// The shipped host and page for the end-to-end tests of the widget, with the page's console on
// standard output and one more script that reports, as "PROBE key value" lines, what the tests
// cannot read off the screen.
#include "app/startup.hpp"
#include "platform/linux/linux_app.hpp"

namespace {

constexpr const char* reporter = R"js(
"use strict";
(() => {
  const say = (key, value) => console.log(`PROBE ${key} ${value}`);
  document.addEventListener("DOMContentLoaded", () => {
    const menu = document.getElementById("menu");
    // Where the always-on-top item is, in window coordinates, for tests without a keyboard.
    const item = document.getElementById("toggle-top");
    new MutationObserver(() => {
      if (!menu.hidden) {
        const r = item.getBoundingClientRect();
        say("menu-top-item", JSON.stringify({ x: r.x, y: r.y, width: r.width, height: r.height }));
      }
      say("menu", menu.hidden ? "hidden" : "shown");
    })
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
  options.web_view.extra_script = reporter;
  zentick::platform::linux_host::LinuxPlatform platform(options);
  zentick::platform::Parts parts = platform.parts();
  return zentick::app::run(parts, zentick::config::embedded_assets());
}
