// The clock column and the countdown panel's date field in WebKitGTK, the engine of the Linux host: the
// lunar line's width on every day, long forms pasted through the system clipboard, and the calendar
// from real key presses. The probe runs a script of the test's own beside the page.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, probe, sleep, startPageProbe, waitFor } from "./harness.mjs";
import { sweepClockColumn, checkClockColumn } from "../page/clock-column-sweep.mjs";

const say = `const say = (key, value) => console.log("PROBE " + key + " " + value);`;
const values = (app, key) => app.lines.filter((l) => l.includes(`PROBE ${key} `))
  .map((l) => l.slice(l.indexOf(`PROBE ${key} `) + key.length + 7));
const last = (app, key) => values(app, key).pop();

const startProbe = (desk, script) => startPageProbe(desk, { ZENTICK_PROBE_SCRIPT: script });

test("every day of 2025-2027, both faces, seconds shown and hidden: the countdown column keeps its width", async () => {
  const desk = await Desktop.start();
  try {
    const { app } = await startProbe(desk, `${say}
      document.addEventListener("DOMContentLoaded", async () => {
        await Promise.all([document.fonts.load('700 56px "DSEG7"'), document.fonts.load('500 76px "JetBrains Mono"')]);
        say("sweep", JSON.stringify((${sweepClockColumn})({ from: [2025, 1, 1], to: [2027, 12, 31] })));
      });`);
    checkClockColumn(assert, JSON.parse(await probe(app, "sweep", 60000)));
  } finally {
    await desk.stop();
  }
});

describe("the date field under real keys", () => {
  // Far ahead, so that the machine's today never refuses them.
  const PASTED = [
    ["2099 年 1 月 15 日", "2099-01-15"],
    ["   2099-12-31", "2099-12-31"],
    ["２０９９－０１－０５", "2099-01-05"],
    ["2099。1。6", "2099-01-06"],
  ];
  let desk, app, id, g, rects;
  before(async () => {
    desk = await Desktop.start();
    // The panel opens at load with the first text in the name field; each add puts the next one there.
    ({ app, id, g } = await startProbe(desk, `${say}
      document.addEventListener("DOMContentLoaded", () => {
        const texts = ${JSON.stringify(PASTED.map(([text]) => text))};
        openCountdownPanel();
        const name = document.getElementById("countdown-name");
        const date = document.getElementById("countdown-date");
        name.value = texts[0];
        const rect = (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; };
        say("rects", JSON.stringify({ name: rect(name), date: rect(date) }));
        new MutationObserver(() => {
          const stored = JSON.parse(localStorage.getItem("zentick:countdowns") || "[]");
          if (stored.length < texts.length) name.value = texts[stored.length];
          say("dates", JSON.stringify(stored.map((e) => e.date)));
        }).observe(document.getElementById("countdown-manage-list"), { childList: true });
        document.addEventListener("focusin", () =>
          say("day-focus", document.activeElement.dataset.date || document.activeElement.id));
        date.addEventListener("input", () => say("date-value", JSON.stringify(date.value)));
        new MutationObserver(() => say("picker", document.getElementById("date-picker").hidden ? "hidden" : "shown"))
          .observe(document.getElementById("date-picker"), { attributes: true, attributeFilter: ["hidden"] });
      });`));
    rects = JSON.parse(await probe(app, "rects"));
  });
  after(() => desk?.stop());

  const click = async ([x, y]) => {
    await desk.x("xdotool", ["mousemove", String(g.x + Math.round(x)), String(g.y + Math.round(y))]);
    await sleep(50);
    await desk.x("xdotool", ["click", "1"]);
    await sleep(100);
  };
  const key = async (k) => {
    await desk.key(id, k);
    await sleep(80);
  };

  test("a long form pasted is read whole", async () => {
    for (const [i, [text]] of PASTED.entries()) {
      // Copied from the name field through the clipboard, pasted into the date field, added with Enter.
      await click(rects.name);
      await key("ctrl+a");
      await key("ctrl+c");
      await click(rects.date);
      await key("ctrl+a");
      await key("ctrl+v");
      await waitFor(`${text} pasted`, async () => last(app, "date-value") === JSON.stringify(text), { timeout: 5000 });
      await key("Escape"); // the calendar opened with the click
      await key("Return");
      await waitFor(`entry ${i + 1}`, async () => JSON.parse(last(app, "dates") ?? "[]").length === i + 1, { timeout: 5000 })
        .catch(() => assert.fail(`${text}: the field held ${last(app, "date-value")}, stored ${last(app, "dates")}`));
    }
    assert.deepEqual(JSON.parse(last(app, "dates")), PASTED.map(([, date]) => date));
  });

  test("Tab goes into the calendar, the arrows move through its days, Enter picks one", async () => {
    const two = (n) => String(n).padStart(2, "0");
    const iso = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
    const now = new Date();
    const today = iso(now);
    const inAWeek = iso(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 8));
    await click(rects.date);
    await waitFor("calendar shown", async () => last(app, "picker") === "shown", { timeout: 5000 });
    await key("ctrl+a");
    await key("BackSpace");
    const before = values(app, "day-focus").length;
    await key("Tab");
    await key("Tab");
    await key("Right");
    await key("Down");
    await waitFor("the focus on a day a week and a day on", async () => last(app, "day-focus") === inAWeek, { timeout: 5000 })
      .catch(() => assert.fail(`focus went ${values(app, "day-focus").slice(before)}`));
    assert.deepEqual(values(app, "day-focus").slice(before), ["date-picker-next", today, iso(new Date(now.getFullYear(),
      now.getMonth(), now.getDate() + 1)), inAWeek]);
    await key("Return");
    await waitFor("picked", async () => last(app, "picker") === "hidden" && last(app, "day-focus") === "countdown-date",
      { timeout: 5000 });
    // A pick sets the field's value from the page, so the field's own input event does not report it;
    // ArrowDown shows the calendar again, with the picked day marked and focused.
    await key("Down");
    await key("Down");
    await waitFor("back on the picked day", async () => last(app, "day-focus") === inAWeek, { timeout: 5000 });
    await key("Escape");
    await waitFor("the focus back in the field", async () => last(app, "day-focus") === "countdown-date", { timeout: 5000 });
  });
});
