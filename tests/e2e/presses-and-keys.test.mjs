// Quick clicks and the keyboard in WebKitGTK, with the X server's real presses and keys: a quick second
// click counts unless the first one changed what lay under the pointer, a double-click's second press
// never reaches the card that a closed panel uncovered, and the keyboard reaches the weather chip and
// the menu and gives the focus back where it was. The probe's script of this file reports the state of
// the page after every key let go, the click counts the engine gave, and every press that reached the
// card's drag handler.
import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, sleep, startPageProbe, waitFor } from "./harness.mjs";

const ENTRIES = [["a", "2099-04-01"], ["b", "2099-05-01"], ["c", "2099-06-01"]]
  .map(([id, date]) => ({ id, name: `事${id}`, date }));
const CITY = [{ name: "上海", latitude: 31.2, longitude: 121.5, admin1: "上海", country: "中国" }];

// In a function of its own: the page's script shares the global scope.
const SCRIPT = `
  (() => {
    const say = (key, value) => console.log("PROBE " + key + " " + value);
    const nameOf = (e) => !e || e === document.body ? "body"
      : e.id || (e.dataset.font ? "font-" + e.dataset.font : e.dataset.id ? "del-" + e.dataset.id : e.tagName.toLowerCase());
    if (localStorage.getItem("zentick:countdowns") === null) {
      localStorage.setItem("zentick:countdowns", ${JSON.stringify(JSON.stringify(ENTRIES))});
    }
    const $ = (id) => document.getElementById(id);
    const rectOf = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map(Math.round).join(" "); };
    let seq = 0;
    // Seen before the page's own handlers: the click count of every press as the engine counted it.
    window.addEventListener("mousedown", (event) => say("detail", event.detail), true);
    // After each key let go, once the page has handled it.
    window.addEventListener("keyup", () => setTimeout(() => say("state", JSON.stringify({
      seq: ++seq,
      active: nameOf(document.activeElement),
      menu: !$("menu").hidden,
      panels: [...document.querySelectorAll(".locator")].filter((p) => !p.hidden).map((p) => p.id),
      title: $("date-picker").hidden ? null : $("date-picker-title").textContent,
      seconds: $("toggle-seconds").getAttribute("aria-checked"),
      font: localStorage.getItem("zentick:clock-font"),
      rows: document.querySelectorAll(".countdown-manage-row").length,
    })), 0), true);
    document.addEventListener("DOMContentLoaded", () => {
      // Registered after the page's drag handler: a press that reaches the card reaches both. A press on
      // a panel bubbles up to it too, but starts no drag.
      $("widget").addEventListener("pointerdown", (event) =>
        say("card-press", event.target.closest(".locator, .menu, .chip-action") ? "panel" : "card"));
      new MutationObserver(() => {
        if (!$("date-picker").hidden) setTimeout(() => say("navs", JSON.stringify({ prev: rectOf($("date-picker-prev")), next: rectOf($("date-picker-next")) })), 50);
      }).observe($("date-picker"), { attributes: true, attributeFilter: ["hidden"] });
      new MutationObserver(() => {
        if ($("font-panel").hidden) return;
        setTimeout(() => say("fonts", JSON.stringify(Object.fromEntries([...document.querySelectorAll(".font-option")].map((e) => [e.dataset.font, rectOf(e)])))), 250);
      }).observe($("font-panel"), { attributes: true, attributeFilter: ["hidden"] });
      // A search's answer, as soon as the city panel opens.
      new MutationObserver(() => {
        if ($("locator").hidden) return;
        setTimeout(() => {
          renderCityResults(${JSON.stringify(CITY)});
          const r = document.querySelector(".locator-result").getBoundingClientRect();
          say("rect", ["result", r.x, r.y, r.width, r.height].map((v) => (typeof v === "number" ? Math.round(v) : v)).join(" "));
        }, 300);
      }).observe($("locator"), { attributes: true, attributeFilter: ["hidden"] });
    });
  })();
`;

// A desktop whose GTK counts presses up to 12 px apart as one click sequence (its default is 5 px), as
// a user's own setting may: then the two font options, or ‹ and › at their inner edges, are near enough.
async function startDesk() {
  const desk = await Desktop.start();
  const gtk = join(desk.env.XDG_CONFIG_HOME, "gtk-3.0");
  mkdirSync(gtk, { recursive: true });
  writeFileSync(join(gtk, "settings.ini"), "[Settings]\ngtk-double-click-distance=12\n");
  const { app, id, g } = await startPageProbe(desk, { ZENTICK_PROBE_SCRIPT: SCRIPT });
  return { desk, app, id, g };
}

function probeOf(app) {
  const values = (key, from = 0) => app.lines.slice(from).filter((l) => l.includes(`PROBE ${key} `))
    .map((l) => l.slice(l.indexOf(`PROBE ${key} `) + key.length + 7).trim());
  const lastJson = async (key, from) => JSON.parse(await waitFor(key, async () => values(key, from).pop(), { timeout: 8000 }));
  return { values, lastJson };
}

describe("a quick second click in the web view", () => {
  let desk, app, id, g, values, lastJson;
  before(async () => {
    ({ desk, app, id, g } = await startDesk());
    ({ values, lastJson } = probeOf(app));
  });
  after(() => desk.stop());

  const X = (x, y) => [String(g.x + Math.round(x)), String(g.y + Math.round(y))];
  // The page's state once everything sent before has been handled: a Shift let go reports it.
  async function state() {
    const from = app.lines.length;
    await desk.key(id, "shift");
    return lastJson("state", from);
  }
  // A panel opened from the menu by a right click and a click on its item, then a pause longer than a
  // double-click: the presses of a test start a click sequence of their own.
  async function fromMenu(item) {
    const from = app.lines.length;
    await desk.x("xdotool", ["mousemove", ...X(70, 50), "click", "3"]);
    const [x, y, w, h] = await waitFor(`${item} placed`, async () => {
      const found = values("rect", from).map((l) => l.split(" ")).filter(([name]) => name === item);
      return found.length ? found.pop().slice(1).map(Number) : undefined;
    }, { timeout: 8000 });
    // The part of the item inside the card: the lower items are partly scrolled out of the menu.
    await desk.x("xdotool", ["mousemove", ...X(x + w / 2, (y + Math.min(y + h, 174)) / 2), "click", "1"]);
    await sleep(1500);
  }
  async function openCalendar() {
    await fromMenu("set-countdowns");
    await waitFor("countdown panel", async () => (await state()).panels.includes("countdown-panel"), { timeout: 5000 });
    const from = app.lines.length;
    await desk.key(id, "Tab");
    await desk.key(id, "Down"); // the date field's ArrowDown opens its calendar
    return lastJson("navs", from);
  }
  const box = (text) => {
    const [left, top, right, bottom] = text.split(" ").map(Number);
    return { left, top, right, bottom, middle: (top + bottom) / 2 };
  };
  beforeEach(async () => {
    await desk.key(id, "Escape");
    await desk.key(id, "Escape");
    await sleep(500);
  });

  const MONTHS = [
    // what, the presses as [nav, x in it] ("outside": 1 px left of ›), the months moved on, the click counts
    ["1 px outside ›, then twice on ›", [["next", "outside"], ["next", "left"], ["next", "left"]], 2, ["1", "2", "3"]],
    ["› then ‹ at their inner edges", [["next", "left"], ["prev", "right"]], 0, ["1", "2"]],
  ];
  for (const [what, presses, moved, details] of MONTHS) {
    test(`${what}: each press counts`, async () => {
      const navs = await openCalendar();
      const before = (await state()).title;
      const args = [];
      for (const [nav, where] of presses) {
        const b = box(navs[nav]);
        const x = { outside: b.left - 1, left: b.left + 1, right: b.right - 2 }[where];
        args.push("mousemove", ...X(x, b.middle), "click", "1");
      }
      const from = app.lines.length;
      await desk.x("xdotool", args);
      const after = await state();
      assert.deepEqual(values("detail", from), details, "one click sequence as the engine counts it");
      const index = (title) => { const [, y, m] = /(\d+)年(\d+)月/.exec(title); return Number(y) * 12 + Number(m); };
      assert.equal(index(after.title) - index(before), moved, `${before} → ${after.title}`);
    });
  }

  test("the seven-segment option, then the mono one, then the seven-segment one again: each counts", async () => {
    const from = app.lines.length;
    await fromMenu("set-font");
    const fonts = await lastJson("fonts", from);
    const dseg = box(fonts.dseg);
    const mono = box(fonts.mono);
    const x = (dseg.left + dseg.right) / 2;
    const pressed = app.lines.length;
    await desk.x("xdotool", ["mousemove", ...X(x, dseg.bottom - 2), "click", "1", "mousemove", ...X(x, mono.top + 1), "click", "1"]);
    assert.equal((await state()).font, "mono");
    assert.deepEqual(values("detail", pressed), ["1", "2"]);
  });

  const CLOSERS = [
    // what, the menu item that opens its panel, the control
    ["取消 of the countdown panel", "set-countdowns", "countdown-cancel"],
    ["取消 of the city panel", "set-city", "locate-cancel"],
    ["a city result", "set-city", "result"],
  ];
  for (const [what, opener, control] of CLOSERS) {
    test(`a double-click on ${what} closes its panel and its second press does not reach the card`, async () => {
      const from = app.lines.length;
      await fromMenu(opener);
      const [x, y, w, h] = await waitFor(`${control} placed`, async () => {
        const found = values("rect", from).map((l) => l.split(" ")).filter(([name]) => name === control);
        return found.length ? found.pop().slice(1).map(Number) : undefined;
      }, { timeout: 8000 });
      const pressed = app.lines.length;
      await desk.x("xdotool", ["mousemove", ...X(x + w / 2, y + h / 2), "click", "--repeat", "2", "--delay", "40", "1"]);
      const after = await state();
      assert.deepEqual(after.panels, [], "the panel closed");
      assert.deepEqual(values("detail", pressed), ["1", "2"]);
      assert.deepEqual(values("card-press", pressed), ["panel"], "presses that reached the card");
      // A press of its own there, once the double-click is over, reaches the card again. WebKitGTK still
      // counts a press 650 ms after a double-click as its third.
      await sleep(1500);
      const again = app.lines.length;
      await desk.x("xdotool", ["click", "1"]);
      await state();
      assert.deepEqual(values("detail", again), ["1"]);
      assert.deepEqual(values("card-press", again), ["card"]);
    });
  }
});

describe("the keyboard in the web view", () => {
  let desk, app, id, lastJson;
  before(async () => {
    ({ desk, app, id } = await startDesk());
    ({ lastJson } = probeOf(app));
  });
  after(() => desk.stop());

  // Keys in order; the page's state after the last one.
  async function keys(...names) {
    let from = app.lines.length;
    for (const name of names) {
      from = app.lines.length;
      await desk.key(id, name);
    }
    return lastJson("state", from);
  }
  const ITEMS = ["toggle-top", "toggle-seconds", "toggle-lock", "toggle-autostart", "set-font", "set-city",
    "set-countdowns", "refresh-weather", "quit"];

  test("Tab on a fresh card reaches the weather chip; Enter opens the city panel and Escape comes back", async () => {
    assert.equal((await keys("Tab")).active, "weather-chip");
    const opened = await keys("Return");
    assert.deepEqual([opened.panels, opened.active], [["locator"], "city-input"]);
    const closed = await keys("Escape");
    assert.deepEqual([closed.panels, closed.active], [[], "weather-chip"]);
  });

  for (const key of ["shift+F10", "Menu"]) {
    test(`${key} opens the menu on its first item; the arrows wrap; Escape gives the focus back`, async () => {
      const opened = await keys(key);
      assert.deepEqual([opened.menu, opened.active], [true, "toggle-top"]);
      const seen = [];
      for (let i = 0; i < ITEMS.length; i++) seen.push((await keys("Down")).active);
      assert.deepEqual(seen, [...ITEMS.slice(1), ITEMS[0]]);
      assert.equal((await keys("Up")).active, "quit");
      const closed = await keys("Escape");
      assert.deepEqual([closed.menu, closed.active], [false, "weather-chip"]);
    });
  }

  test("Tab past the last item closes the menu with the focus back on the chip", async () => {
    await keys("shift+F10", "End");
    const after = await keys("Tab");
    assert.deepEqual([after.menu, after.active], [false, "weather-chip"]);
  });

  test("Enter chooses an item: 显示秒数 flips and keeps the menu open", async () => {
    const flipped = await keys("shift+F10", "Down", "Return");
    assert.deepEqual([flipped.seconds, flipped.menu, flipped.active], ["false", true, "toggle-seconds"]);
    assert.equal((await keys("Return")).seconds, "true");
    await keys("Escape");
  });

  test("删除 from the keyboard: the focus goes on to the next row, then to the name field", async () => {
    const opened = await keys("shift+F10", "End", "Up", "Up", "Return");
    assert.deepEqual([opened.panels, opened.active, opened.rows], [["countdown-panel"], "countdown-name", 3]);
    // The name field, the date field, 添加, then the first row's 删除.
    assert.equal((await keys("Tab", "Tab", "Tab")).active, "del-a");
    const steps = [];
    for (let i = 0; i < 3; i++) {
      const after = await keys("Return");
      steps.push(`${after.rows} ${after.active}`);
    }
    assert.deepEqual(steps, ["2 del-b", "1 del-c", "0 countdown-name"]);
  });
});
