// A step of the system clock in WebKitGTK, the engine of the Linux host: libfaketime moves the wall
// clock of the running program while its monotonic clock goes on untouched. The common case: the
// widget learned at start that the system clock is an hour slow, then the system's time service sets
// the clock right. The page notices the step at its next tick and asks for the offset at once; the
// host cannot reach network time here, so the step, which brought the system clock to network time,
// is kept, and the cards never show the hour twice corrected. The page measures the step from two
// readings of two clocks, the system's to the millisecond and WebKit's monotonic one coarsened to the
// millisecond, so the offset it keeps is the hour less a step measured to a millisecond or two: near
// 0, not always 0.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, startPageProbe, waitFor } from "./harness.mjs";

const FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const HOUR = 3600000;
// Below this the page sees no step; a kept offset closer to 0 than it is the hour's step taken out.
const STEP_LIMIT = 1000;

// Runs before the page's script: the offset learned in an earlier run, and every tick's cards with
// the system clock they were written at.
const script = `(() => {
  const say = (key, value) => console.log("PROBE " + key + " " + value);
  localStorage.setItem("zentick:clock-offset", "${HOUR}");
  document.addEventListener("DOMContentLoaded", () => {
    new MutationObserver(() => {
      const cards = ["clock-hour", "clock-minute", "clock-seconds"].map((id) => document.getElementById(id).textContent);
      const now = new Date();
      say("tick", JSON.stringify({ cards: cards.join(":"), system: now.getTime(), mono: performance.now(), zone: now.getTimezoneOffset(),
        stored: localStorage.getItem("zentick:clock-offset") }));
    }).observe(document.getElementById("clock-seconds"), { childList: true, characterData: true, subtree: true });
  });
})();`;

const ticks = (app) => app.lines.filter((l) => l.includes("PROBE tick "))
  .map((l) => JSON.parse(l.slice(l.indexOf("PROBE tick ") + 11)));
const syncFailures = (app) => app.lines.filter((l) => l.includes("校时失败")).length;
// Seconds of the day: those the cards show, and those of a time in the page's zone.
const cardSeconds = (cards) => cards.split(":").map(Number).reduce((s, v) => s * 60 + v, 0);
const daySeconds = (ms, zone) => Math.floor(((((ms - zone * 60000) % 86400000) + 86400000) % 86400000) / 1000);
const apart = (a, b) => Math.min(Math.abs(a - b), 86400 - Math.abs(a - b));

test("the system's time service sets the clock: asked about at once, the cards stay on network time",
  { skip: !existsSync(FAKETIME) && "libfaketime is not installed" }, async () => {
    const desk = await Desktop.start();
    try {
      const stepFile = join(desk.dir, "faketime");
      writeFileSync(stepFile, "+0\n");
      // libfaketime reads the step file at every reading of the wall clock: on a loaded machine the
      // window took longer than the usual 15 s to show.
      const { app } = await startPageProbe(desk, {
        ZENTICK_PROBE_SCRIPT: script,
        LD_PRELOAD: FAKETIME,
        FAKETIME_TIMESTAMP_FILE: stepFile,
        FAKETIME_NO_CACHE: "1",
        DONT_FAKE_MONOTONIC: "1",
      }, { windowTimeout: 60000 });
      // The start-up sync finds no network here: the stored offset stays in force.
      await waitFor("the start-up sync", () => syncFailures(app) === 1 || undefined);
      await waitFor("ticks", () => ticks(app).length >= 3 || undefined);
      const before = ticks(app).at(-1);
      const shows = (t, offset) => apart(cardSeconds(t.cards), daySeconds(t.system + offset, t.zone)) <= 1;
      assert.ok(shows(before, HOUR), `the stored offset in force: ${JSON.stringify(before)}`);

      const seen = ticks(app).length;
      writeFileSync(stepFile, "+1h\n");
      await waitFor("a tick on the stepped clock", () => ticks(app).slice(seen).some((t) => t.system - before.system > HOUR / 2) || undefined,
        { timeout: 20000 });
      await waitFor("a sync at once", () => syncFailures(app) === 2 || undefined, { timeout: 15000 });
      const kept = (t) => t.stored !== null && t.stored !== String(HOUR);
      const after = await waitFor("three more ticks with the offset stored", () => {
        const later = ticks(app).slice(seen).filter(kept);
        return later.length >= 3 ? later : undefined;
      });
      for (const t of ticks(app).slice(seen)) {
        if (t.system - before.system > HOUR / 2) assert.ok(shows(t, 0), `network time after the step: ${JSON.stringify(t)}`);
        else assert.ok(shows(t, HOUR), `network time before the step: ${JSON.stringify(t)}`);
      }
      const stored = Number(after[0].stored);
      assert.ok(Number.isFinite(stored) && Math.abs(stored) < STEP_LIMIT,
        `the step is kept in the offset: ${JSON.stringify(after[0])}`);
      // Stored once: no tick after it shows the offset changed or the hour back.
      const later = ticks(app).slice(seen);
      const since = later.slice(later.findIndex(kept));
      assert.deepEqual([...new Set(since.map((t) => t.stored))], [after[0].stored], "the stored offset stays");
      assert.equal(syncFailures(app), 2, "no more requests");
    } finally {
      await desk.stop();
    }
  });
