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
  const name = (e) => !(e instanceof Element) ? String(e)
    : e.id || (e.dataset.font ? `font-option-${e.dataset.font}` : e.tagName.toLowerCase());
  // Where the controls of a shown menu or panel lie, once its slide-in has ended: "rect id x y w h".
  const sayRects = (root) => setTimeout(() => {
    for (const e of root.querySelectorAll("button, input, .chip-action")) {
      const r = e.getBoundingClientRect();
      say("rect", [name(e), r.x, r.y, r.width, r.height].map((v) => (typeof v === "number" ? Math.round(v) : v)).join(" "));
    }
  }, 250);
  document.addEventListener("DOMContentLoaded", () => {
    const menu = document.getElementById("menu");
    new MutationObserver(() => {
      say("menu", menu.hidden ? "hidden" : "shown");
      if (!menu.hidden) sayRects(menu);
    }).observe(menu, { attributes: true, attributeFilter: ["hidden"] });
    // The menu's scroll position and its cue that more lies below, as the page leaves them.
    const sayScroll = () => say("menu-scroll", [menu.scrollTop, menu.clientHeight, menu.scrollHeight]
      .map(Math.round).concat(menu.classList.contains("more-below") ? "more-below" : "at-end").join(" "));
    menu.addEventListener("scroll", sayScroll);
    for (const panel of document.querySelectorAll(".locator")) {
      new MutationObserver(() => {
        say("panel", `${panel.id} ${panel.hidden ? "hidden" : "shown"}`);
        if (!panel.hidden) sayRects(panel);
      }).observe(panel, { attributes: true, attributeFilter: ["hidden"] });
    }
    // The countdown panel's hint and its number of rows, whenever they change.
    const countdowns = document.getElementById("countdown-panel");
    let last = "";
    new MutationObserver(() => {
      const hint = countdowns.querySelector(".countdown-hint");
      const now = `${countdowns.querySelectorAll(".countdown-manage-row").length} ${hint ? hint.textContent : "-"}`;
      if (now !== last) say("countdowns", (last = now));
    }).observe(countdowns, { childList: true, subtree: true, characterData: true });
    sayRects(document.querySelector(".conditions"));
    say("page", "ready");
  });
  document.addEventListener("focusin", (event) => say("focus", name(event.target)), true);
  document.addEventListener("input", (event) => say("input", `${name(event.target)} ${event.target.value}`), true);
  // Clicks that the page let through to its own handlers (it stops the others before they get here).
  window.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    say("click", name(target && (target.closest("button, input, .chip-action") || target)));
  });
  // Seen before the page's own handlers: how the engine marks keys that an input method takes.
  window.addEventListener("keydown", (event) => say("keydown", `${event.key} ${event.keyCode} ${event.isComposing}`), true);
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
