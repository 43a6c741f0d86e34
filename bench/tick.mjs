// Tick benchmark: the real page in Chromium on the real clock. For every write of the seconds card it
// records how far past the whole corrected second the write happened, and checks that no second is
// skipped or shown twice. Also times one ordinary tick and one day-change render.
// Usage: node bench/tick.mjs [ticks=130] [offset-ms=337]
import { openSession } from '../tests/page/harness.mjs';

const ticks = Number(process.argv[2] ?? 130);
const offset = Number(process.argv[3] ?? 337);

const session = await openSession();
try {
  const h = await session.newPage({ time: null, answers: { ntp_offset: { value: offset } } });
  await h.page.waitForFunction((o) => clockOffset === o, offset);
  await h.page.evaluate(() => {
    window.__bench = { writes: [], tickScript: [] };
    const seconds = document.getElementById('clock-seconds');
    new MutationObserver(() => {
      const corrected = performance.timeOrigin + performance.now() + clockOffset;
      window.__bench.writes.push({ text: seconds.textContent, late: corrected - Math.floor(corrected / 1000) * 1000 });
    }).observe(seconds, { childList: true, characterData: true, subtree: true });
    // Wrap the tick so its script time is measured; the chain calls the global binding.
    const tick = renderClock;
    window.renderClock = function timedTick() {
      const t0 = performance.now();
      tick();
      window.__bench.tickScript.push(performance.now() - t0);
    };
  });
  await h.page.waitForFunction((n) => window.__bench.writes.length >= n, ticks, { timeout: (ticks + 30) * 1000, polling: 1000 });
  const result = await h.page.evaluate(() => {
    const t0 = performance.now();
    const n = 200;
    for (let i = 0; i < n; i++) { renderCalendar(new Date(Date.now() + i * 86400000)); renderCountdowns(); }
    return { ...window.__bench, dayChange: (performance.now() - t0) / n };
  });
  const writes = result.writes.slice(1); // the first one follows the offset change
  const late = writes.map((w) => w.late).sort((a, b) => a - b);
  const q = (p) => late[Math.min(late.length - 1, Math.floor(p * late.length))];
  let skipped = 0, doubled = 0;
  for (let i = 1; i < writes.length; i++) {
    const step = (Number(writes[i].text) - Number(writes[i - 1].text) + 60) % 60;
    if (step === 0) doubled++;
    else if (step > 1) skipped += step - 1;
  }
  const script = result.tickScript.slice(2).sort((a, b) => a - b);
  console.log(JSON.stringify({
    ticks: writes.length,
    offsetMs: offset,
    lateMs: { p50: +q(0.5).toFixed(2), p99: +q(0.99).toFixed(2), max: +late[late.length - 1].toFixed(2) },
    skippedSeconds: skipped,
    doubledSeconds: doubled,
    tickScriptMs: { p50: +script[Math.floor(script.length / 2)].toFixed(3), max: +script[script.length - 1].toFixed(3) },
    dayChangeRenderMs: +result.dayChange.toFixed(3),
  }, null, 2));
} finally {
  await session.close();
}
