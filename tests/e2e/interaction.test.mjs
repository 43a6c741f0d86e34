// The widget under a window manager, handled the way people handle it: quick clicks and touchpad
// taps, right clicks anywhere on the card, the window manager's iconify. The page probe is the
// shipped program that also reports the menu's state and when the host has handled a press.
import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { Desktop, probe, sleep, startPageProbe, waitFor } from "./harness.mjs";

// Regions inside the 460 x 194 window (the page's layout). The clock's digits start a drag and
// lie left of the menu, which covers the right third of the card while it is open.
const CARD = { x: 20, y: 18, width: 420, height: 158 };
const CLOCK = { x: 30, y: 24, width: 250, height: 60 };

// A fixed sequence of "random" points, so a failure can be replayed.
function points(seed) {
  let state = seed;
  const next = () => ((state = (state * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  return (region) => [region.x + Math.floor(next() * region.width), region.y + Math.floor(next() * region.height)];
}

const count = (app, line) => app.lines.filter((l) => l.includes(`PROBE ${line}`)).length;
const menuState = (app) => {
  const last = app.lines.filter((l) => l.includes("PROBE menu ")).pop();
  return last ? last.slice(last.indexOf("PROBE menu ") + 11).trim() : "hidden";
};

describe("pointer on the widget", () => {
  let desk, app, id, g;
  before(async () => {
    desk = await Desktop.start();
    ({ app, id, g } = await startPageProbe(desk));
  });
  after(() => desk?.stop());

  // "--": a window that wandered off the screen has negative coordinates.
  const moveTo = (x, y) => desk.x("xdotool", ["mousemove", "--", String(g.x + x), String(g.y + y)]);

  // How long the button is held, in ms: 0 is a tap; the longer ones release while the move is
  // being set up, or after the window manager has taken the pointer.
  const holds = [0, 0, 0, 0, 0, 0, 2, 5, 10, 20, 40, 80];

  // Presses at (x, y), waits until the host has handled it, moves by (dx, dy) in ten steps and
  // releases; gives where the window stands before.
  async function drag(x, y, dx, dy) {
    g = await desk.geometry(id);
    await moveTo(x, y);
    await sleep(30);
    const handled = count(app, "press-handled 0");
    await desk.x("xdotool", ["mousedown", "1"]);
    await waitFor("the host has handled the press", async () => count(app, "press-handled 0") > handled);
    await sleep(200); // the window manager takes the pointer
    for (let i = 1; i <= 10; ++i) {
      await moveTo(x + (dx * i) / 10, y + (dy * i) / 10);
      await sleep(30);
    }
    await desk.x("xdotool", ["mouseup", "1"]);
    return g;
  }

  async function dropsAt(x, y, what) {
    await waitFor(what, async () => {
      const now = await desk.geometry(id);
      return now.x === x && now.y === y;
    }, { timeout: 5000 }).catch(async (error) => {
      throw new Error(`${error.message}; the window is at ${JSON.stringify(await desk.geometry(id))}`);
    });
  }

  test("a quick click or tap leaves no move behind", async () => {
    const at = points(18);
    for (const [i, hold] of holds.entries()) {
      g = await desk.geometry(id);
      const [x, y] = at(CLOCK);
      await moveTo(x, y);
      await sleep(30);
      const handled = count(app, "press-handled 0");
      const press = ["mousedown", "1", ...(hold ? ["sleep", String(hold / 1000)] : []), "mouseup", "1"];
      await desk.x("xdotool", press);
      await waitFor("the host has handled the press", async () => count(app, "press-handled 0") > handled);
      // A move left behind makes the window follow this pointer motion at once.
      await moveTo(x + 60, y + 40);
      const moved = await waitFor("the window moving", async () => {
        const now = await desk.geometry(id);
        return now.x !== g.x || now.y !== g.y ? now : undefined;
      }, { timeout: 600, interval: 50 }).catch(() => undefined);
      assert.equal(moved, undefined, `click ${i} (held ${hold} ms) left the window following the pointer`);
      await sleep(100); // the next click is a separate one, not a double click
    }
  });

  test("held presses drag the widget, one drag after another", async () => {
    for (const [dx, dy] of [[90, 60], [-50, 30], [40, -70]]) {
      const from = await drag(CLOCK.x + 60, CLOCK.y + 20, dx, dy);
      await dropsAt(from.x + dx, from.y + dy, `dragged by ${dx},${dy}`);
      await sleep(100);
    }
  });

  test("every right click on the card opens the menu", async () => {
    const at = points(35);
    const misses = [];
    for (let i = 0; i < 50; ++i) {
      g = await desk.geometry(id);
      const [x, y] = at(CARD);
      await moveTo(x, y);
      await sleep(30);
      const shown = count(app, "menu shown");
      await desk.x("xdotool", ["click", "3"]);
      const opened = await waitFor("menu shown", async () => count(app, "menu shown") > shown && menuState(app) === "shown",
        { timeout: 3000 }).catch(() => false);
      if (!opened) {
        misses.push(`${i} at ${x},${y}`);
        continue;
      }
      // Closed as a user closes it: a quick click on the card left of the menu.
      const [cx, cy] = at(CLOCK);
      await moveTo(cx, cy);
      await sleep(30);
      await desk.x("xdotool", ["click", "1"]);
      await waitFor("menu hidden", async () => menuState(app) === "hidden", { timeout: 3000 });
      await sleep(100);
    }
    assert.deepEqual(misses, [], "right clicks that opened no menu");
  });

  test("a right click straight after a left click opens the menu", async () => {
    const at = points(7);
    const misses = [];
    for (let i = 0; i < 10; ++i) {
      g = await desk.geometry(id);
      const [lx, ly] = at(CLOCK);
      const [rx, ry] = at(CARD);
      const shown = count(app, "menu shown");
      await desk.x("xdotool", ["mousemove", String(g.x + lx), String(g.y + ly), "click", "1",
        "mousemove", String(g.x + rx), String(g.y + ry), "click", "3"]);
      const opened = await waitFor("menu shown", async () => count(app, "menu shown") > shown && menuState(app) === "shown",
        { timeout: 3000 }).catch(() => false);
      if (!opened) {
        misses.push(`${i}: left at ${lx},${ly}, right at ${rx},${ry}`);
        continue;
      }
      await desk.key(id, "Escape");
      await waitFor("menu hidden", async () => menuState(app) === "hidden", { timeout: 3000 });
      await sleep(100);
    }
    assert.deepEqual(misses, [], "right clicks that opened no menu");
  });
});

// The probe with a script of the test's own beside the page, placed.
const startWithScript = (desk, script, env = {}) =>
  startPageProbe(desk, { ...env, ZENTICK_PROBE_SCRIPT: script });

// WebKit ends the slide-in of a menu's first opening at a frame from its start (opacity about 0.2,
// 6 px off), and a fade of the bottom cue near its start too, and draws them so until some other change
// restyles the page, a second or more; the menu and its cue must stand whole once the 0.12 s are over.
test("the menu's first opening ends opaque, in place and with its bottom cue, with the seconds shown and hidden", async () => {
  for (const seconds of ["shown", "hidden"]) {
    const desk = await Desktop.start();
    try {
      const { app, g } = await startWithScript(desk, `
        document.addEventListener("DOMContentLoaded", () => {
          if (prefs.showSeconds !== ${seconds === "shown"}) toggleSeconds();
          const menu = document.getElementById("menu");
          new MutationObserver(() => {
            if (menu.hidden) return;
            const seen = [];
            for (const ms of [250, 400, 550, 700, 850]) {
              setTimeout(() => {
                const style = getComputedStyle(menu);
                seen.push(style.opacity + " " + style.transform + " cue " + getComputedStyle(menu, "::after").opacity);
                if (seen.length === 5) console.log("PROBE slide-in " + JSON.stringify(seen));
              }, ms);
            }
          }).observe(menu, { attributes: true, attributeFilter: ["hidden"] });
        });`);
      await desk.x("xdotool", ["mousemove", String(g.x + CLOCK.x + 40), String(g.y + CLOCK.y + 30)]);
      await desk.x("xdotool", ["click", "3"]);
      const seen = JSON.parse(await probe(app, "slide-in", 8000));
      const whole = /^1 (none|matrix\(1, 0, 0, 1, 0, 0\)) cue 1$/;
      assert.deepEqual(seen.filter((s) => !whole.test(s)), [], `seconds ${seconds}: the menu 0.25 to 0.85 s after it opened`);
    } finally {
      await desk.stop();
    }
  }
});

// The menu scrolls up and down only: the bottom cue, which spans the padding, must not make it wider
// than its box, which WebKit shows as a scroll bar along the bottom edge.
test("the menu has no sideways scroll bar, at GDK_SCALE 1 and 2", async () => {
  for (const scale of [1, 2]) {
    const desk = await Desktop.start();
    try {
      const { app, g } = await startWithScript(desk, `
        document.addEventListener("DOMContentLoaded", () => {
          const menu = document.getElementById("menu");
          const report = () => {
            const style = getComputedStyle(menu);
            const bar = menu.offsetHeight - menu.clientHeight - parseFloat(style.borderTopWidth) - parseFloat(style.borderBottomWidth);
            console.log("PROBE sideways " + JSON.stringify({ bar }));
          };
          new MutationObserver(() => { if (!menu.hidden) setTimeout(report, 300); })
            .observe(menu, { attributes: true, attributeFilter: ["hidden"] });
        });`, { GDK_SCALE: String(scale) });
      const sideways = () => app.lines.filter((l) => l.includes("PROBE sideways ")).map((l) => JSON.parse(l.slice(l.indexOf("{"))));
      await desk.x("xdotool", ["mousemove", String(g.x + (CLOCK.x + 40) * scale), String(g.y + (CLOCK.y + 30) * scale)]);
      await desk.x("xdotool", ["click", "3"]);
      const [shown] = await waitFor("menu shown", async () => sideways().length > 0 && sideways(), { timeout: 8000 });
      assert.equal(shown.bar, 0, `GDK_SCALE ${scale}: the bar along the bottom edge`);
    } finally {
      await desk.stop();
    }
  }
});

describe("window manager's iconify", () => {
  let desk, id;
  before(async () => {
    // Openbox's own Iconify action, on a key (its stock configuration binds none).
    const rc = readFileSync("/etc/xdg/openbox/rc.xml", "utf8")
      .replace("<keyboard>", '<keyboard><keybind key="W-i"><action name="Iconify"/></keybind>');
    desk = await Desktop.start({ openboxConfig: rc });
    ({ id } = await startPageProbe(desk));
  });
  after(() => desk?.stop());

  const ways = [
    ["a taskbar's minimize request", () => desk.x("xdotool", ["windowminimize", id])],
    ["openbox's Iconify action", () => desk.key(id, "super+i")],
  ];
  for (const [name, iconify] of ways) {
    test(`${name} is undone at once`, async () => {
      const before = await desk.geometry(id);
      const watch = await desk.windowEvents(id);
      try {
        await iconify();
        await waitFor("unmapped and mapped again", async () => /UnmapNotify.* MapNotify/.test(watch.names().join(" ")),
          { timeout: 5000 }).catch(() => assert.fail(`${name}: events seen: ${watch.names()}`));
      } finally {
        watch.stop();
      }
      await waitFor("shown in the normal state", () => desk.shownNormally(id), { timeout: 5000 });
      const after = await desk.geometry(id);
      assert.deepEqual([after.x, after.y], [before.x, before.y], "where it was");
      assert.ok((await desk.netWmState(id)).includes("_NET_WM_STATE_ABOVE"), "still above others");
    });
  }
});

// The page's panels in WebKitGTK, with the X server's own double-clicks and GTK's input method: a
// double-click's second press must not move the focus out of the panel that its first click opened,
// nor click what the first click uncovered, and keys that the input method composes with reach no
// page shortcut. The probe reports the focus, the panels, the countdown panel's hint and rows, and
// where the controls of a shown menu or panel lie.
describe("double-clicks, focus and the input method in the web view", () => {
  let desk, app, id, g;
  before(async () => {
    desk = await Desktop.start();
    ({ app, id, g } = await startPageProbe(desk));
  });
  after(() => desk?.stop());

  const values = (key, from = 0) => app.lines.slice(from).filter((l) => l.includes(`PROBE ${key} `))
    .map((l) => l.slice(l.indexOf(`PROBE ${key} `) + key.length + 7).trim());
  const seen = (key, value, from) => values(key, from).includes(value);
  const waitSeen = (key, value, from) => waitFor(`${key} ${value}`, async () => seen(key, value, from), { timeout: 8000 });
  const rect = (name, from = 0) => {
    const line = values("rect", from).filter((v) => v.startsWith(`${name} `)).pop();
    if (!line) return undefined;
    const [x, y, width, height] = line.split(" ").slice(1).map(Number);
    return { x, y, width, height };
  };
  const waitRect = (name, from) => waitFor(`where ${name} lies`, async () => rect(name, from), { timeout: 8000 });
  async function clickAt(x, y, { button = 1, repeat = 1 } = {}) {
    await desk.x("xdotool", ["mousemove", String(g.x + Math.round(x)), String(g.y + Math.round(y))]);
    await sleep(50);
    await desk.x("xdotool", ["click", "--repeat", String(repeat), "--delay", "40", String(button)]);
  }
  // The middle of the part of a control inside the card (the menu's lower items are partly below it).
  const middle = (r) => [r.x + r.width / 2, (r.y + Math.min(r.y + r.height, CARD.y + CARD.height - 2)) / 2];
  async function openMenuItem(item, clicks = 1) {
    const from = app.lines.length;
    await clickAt(CLOCK.x + 40, CLOCK.y + 30, { button: 3 });
    await waitSeen("menu", "shown", from);
    const r = await waitRect(item, from);
    const opened = app.lines.length;
    await clickAt(...middle(r), { repeat: clicks });
    return opened;
  }
  async function closeAll(panel) {
    const from = app.lines.length;
    await desk.key(id, "Escape");
    await waitSeen("panel", `${panel} hidden`, from);
    await sleep(300); // the next click is a separate one
  }
  // Whatever a test left open, the next starts on the bare card: Escape closes the calendar, then
  // every panel and the menu.
  beforeEach(async () => {
    await desk.key(id, "Escape");
    await desk.key(id, "Escape");
    await sleep(300);
  });

  const OPENERS = [
    // opener, panel, its first field
    ["时间字体…", "set-font", "font-panel", "font-option-dseg"],
    ["设置城市…", "set-city", "locator", "city-input"],
    ["倒计时设置…", "set-countdowns", "countdown-panel", "countdown-name"],
    ["the weather chip", "weather-chip", "locator", "city-input"],
  ];
  for (const [what, opener, panel, field] of OPENERS) {
    test(`a double-click on ${what} leaves the focus in ${field}`, async () => {
      let from;
      if (opener === "weather-chip") {
        from = app.lines.length;
        await clickAt(...middle(rect("weather-chip")), { repeat: 2 });
      } else {
        from = await openMenuItem(opener, 2);
      }
      await waitSeen("panel", `${panel} shown`, from);
      await sleep(500); // both clicks handled
      assert.equal(values("focus", from).pop(), field, `focus moves: ${values("focus", from)}`);
      assert.deepEqual(values("click", from), [opener], "the clicks that reached the page");
      if (field !== "font-option-dseg") {
        const typed = app.lines.length;
        await desk.x("xdotool", ["type", "--delay", "40", "abc"]);
        await waitSeen("input", `${field} abc`, typed);
      }
      await closeAll(panel);
    });
  }

  test("a double-click on 完成 does not click the weather chip that it uncovers", async () => {
    const from = await openMenuItem("set-countdowns");
    await waitSeen("panel", "countdown-panel shown", from);
    const done = await waitRect("countdown-close", from);
    const chip = rect("weather-chip");
    // A point of 完成 over the chip.
    const x = Math.max(done.x, chip.x) + 10;
    const y = Math.max(done.y, chip.y) + 5;
    assert.ok(x < Math.min(done.x + done.width, chip.x + chip.width) && y < Math.min(done.y + done.height, chip.y + chip.height),
      "完成 lies over the weather chip");
    const pressed = app.lines.length;
    await clickAt(x, y, { repeat: 2 });
    await waitSeen("panel", "countdown-panel hidden", pressed);
    await sleep(500);
    assert.equal(seen("panel", "locator shown", pressed), false, "the city panel opened");
    assert.deepEqual(values("click", pressed), ["countdown-close"], "the clicks that reached the page");
  });

  test("the menu's cue that more items lie below goes at the end of the scroll and comes back", async () => {
    const from = app.lines.length;
    await clickAt(CLOCK.x + 40, CLOCK.y + 30, { button: 3 });
    await waitSeen("menu", "shown", from);
    const menu = await waitRect("toggle-top", from);
    const scroll = async (button, state) => {
      const mark = app.lines.length;
      await clickAt(menu.x + 30, CARD.y + CARD.height / 2, { button, repeat: 6 });
      await waitFor(`menu scrolled, ${state}`, async () => values("menu-scroll", mark).pop()?.endsWith(state), { timeout: 5000 });
    };
    await scroll(5, "at-end");
    await scroll(4, "more-below");
  });

  // GTK's own input method composes a character from its hex code after Ctrl+Shift+U; Enter commits
  // the composition and Escape drops it. Neither may reach the page as its Enter or Escape.
  test("Enter and Escape of a composition reach no page shortcut", async (t) => {
    const from = await openMenuItem("set-countdowns");
    await waitSeen("panel", "countdown-panel shown", from);
    await waitFor("the name field focused", async () => values("focus", from).pop() === "countdown-name", { timeout: 5000 });
    const enter = app.lines.length;
    await desk.key(id, "ctrl+shift+u");
    await desk.x("xdotool", ["key", "--delay", "60", "7", "5", "1", "f", "Return"]);
    // The field keeps what earlier tests typed; the composed character comes last.
    await waitFor("the composition committed", async () => values("input", enter).some((v) => /^countdown-name .*生$/.test(v)),
      { timeout: 8000 });
    await sleep(500);
    t.diagnostic(`keydown seen: ${values("keydown", enter).join(" | ")}`);
    assert.deepEqual(values("countdowns", enter).filter((v) => !v.endsWith(" -")), [], "no add, no hint");
    const escape = app.lines.length;
    await desk.x("xdotool", ["key", "--delay", "60", "ctrl+shift+u", "7", "5", "Escape"]);
    await sleep(800);
    t.diagnostic(`keydown seen: ${values("keydown", escape).join(" | ")}`);
    assert.equal(seen("panel", "countdown-panel hidden", escape), false, "the composition's Escape closed the panel");
    // Outside a composition the same key closes it.
    await closeAll("countdown-panel");
  });
});
