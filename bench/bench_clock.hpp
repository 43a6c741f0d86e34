#pragma once

#include <string>

// A bench-only page script that shifts the page's clock by whole seconds so that it starts at a
// fixed instant and stops `run_ms` later: two runs then show the same time, date and countdowns,
// and their screenshots can be compared pixel for pixel. The sub-second phase stays the real
// one, so the tick chain still lands on whole seconds; once stopped, the page writes nothing more
// (it writes a digit pair only when it changes), so the card stands still for a screenshot.
namespace zentick::bench {

inline std::string fixed_clock_script(long long start_ms, long long run_ms) {
  return "const ZENTICK_BENCH_START = " + std::to_string(start_ms) +
         ", ZENTICK_BENCH_RUN = " + std::to_string(run_ms) + ";\n" + R"js(
(() => {
  const RealDate = Date;
  const realStart = Math.floor(RealDate.now() / 1000) * 1000;
  const shift = ZENTICK_BENCH_START - realStart;
  const now = () => Math.min(RealDate.now() + shift, ZENTICK_BENCH_START + ZENTICK_BENCH_RUN);
  class FixedDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now());
      else super(...args);
    }
    static now() { return now(); }
  }
  globalThis.Date = FixedDate;
})();
)js";
}

}  // namespace zentick::bench
