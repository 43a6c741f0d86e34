#pragma once

// A bench-only page script: reports when the first tick was painted and how late each change of
// the seconds text came after the whole (corrected) second. Lines go to the console, which the
// bench programs echo to standard output:
//   ZENTICK first-tick <ms since 1970>
//   ZENTICK ticks <late ms>:<text> ...        (a batch every 10 ticks, so the report costs little)
namespace zentick::bench {

inline constexpr const char* tick_reporter = R"js(
(() => {
  const offset = () => (typeof clockOffset === "number" ? clockOffset : 0);
  const batch = [];
  let painted = false;
  const watch = () => {
    const seconds = document.getElementById("clock-seconds");
    if (!seconds) return;
    new MutationObserver(() => {
      const corrected = Date.now() + offset();
      const text = seconds.textContent;
      if (!/^\d\d$/.test(text)) return;
      batch.push(`${((corrected % 1000) + 1000) % 1000}:${text}`);
      if (batch.length >= 10) console.log("ZENTICK ticks " + batch.splice(0).join(" "));
      if (!painted) {
        painted = true;
        // After the frame that shows the first digits has been produced.
        requestAnimationFrame(() => setTimeout(() => console.log("ZENTICK first-tick " + Date.now()), 0));
      }
    }).observe(seconds, { childList: true, characterData: true, subtree: true });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", watch);
  else watch();
})();
)js";

}  // namespace zentick::bench
