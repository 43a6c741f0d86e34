// The widget in Wayland sessions: a layer surface under sway (wlroots), a plain window under
// weston without layer shell, and X11 through XWayland where there is an X display but no
// layer shell. A machine without sway or weston reports these tests as skipped.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { probe, sleep, stateFileText, waitFor } from "./harness.mjs";
import { WaylandSession, layerRequests, missing, WIDTH, HEIGHT } from "./wayland.mjs";

const run = promisify(execFile);
const CENTRE = { x: (WIDTH - 460) / 2, y: (HEIGHT - 194) / 2 };

async function withSession(options, body) {
  const session = await WaylandSession.start(options);
  try {
    await body(session);
  } finally {
    await session.stop();
  }
}

// The page probe under the session, with its Wayland requests on stderr; waits for the page.
async function startWidget(session, env = {}) {
  const app = session.launch("zentick_page_probe", { WAYLAND_DEBUG: "1", ...env });
  await probe(app, "page", 30000).catch((e) => { throw new Error(`${e.message}\n${app.lines.filter((l) => !l.startsWith("[")).slice(-15).join("\n")}`); });
  await sleep(500); // the first frames
  return app;
}

async function quit(app, signal = "SIGTERM") {
  app.child.kill(signal);
  const { code } = await Promise.race([app.exited, sleep(15000).then(() => ({ code: "still running" }))]);
  assert.equal(code, 0);
}

const margins = (app) => layerRequests(app).filter((r) => r.request === "set_margin").map((r) => r.args);
const layers = (app) => layerRequests(app).filter((r) => r.request === "set_layer").map((r) => r.args);
const count = (app, line) => app.lines.filter((l) => l.includes(`PROBE ${line}`)).length;
const dark = ([r, g, b]) => r < 90 && g < 90 && b < 110;
const magenta = ([r, g, b]) => r > 200 && g < 60 && b > 200;
// Points of the card's plain background whatever the clock, the date and the chips show (its left
// and right paddings), from the surface's top-left corner: the digits' segments light up by the
// hour, and the text lines and chips grow with the day and the data.
const PLAIN_LEFT = [15, 100];
const PLAIN_RIGHT = [444, 120];
const at = (x, y, [dx, dy]) => [x + dx, y + dy];

// Every node of sway's tree, the toplevels a taskbar would list among them.
function nodes(tree) {
  const out = [];
  const walk = (n) => { out.push(n); for (const c of [...(n.nodes ?? []), ...(n.floating_nodes ?? [])]) walk(c); };
  walk(tree);
  return out;
}

// A click at (x, y) on the screen, sent again while `done` has not come true within 5 s: the first
// events of a new virtual pointer on a loaded machine can be lost before the seat takes it up.
async function clickUntil(pointer, x, y, what, done) {
  for (let attempt = 1; ; ++attempt) {
    await pointer.send(`abs ${x} ${y}`);
    await sleep(100);
    await pointer.send("down");
    await pointer.send("up");
    const ok = await waitFor(what, done, { timeout: 5000 }).then(() => true, (error) => {
      if (attempt >= 3) throw error;
      return false;
    });
    if (ok) return;
  }
}

// A press at (x, y) on the screen, held while the pointer moves by (dx, dy) in ten steps.
async function drag(pointer, app, x, y, dx, dy) {
  await pointer.send(`abs ${x} ${y}`);
  await sleep(100);
  const handled = count(app, "press-handled 0");
  await pointer.send("down");
  await waitFor("press handled", () => count(app, "press-handled 0") > handled);
  for (let i = 1; i <= 10; ++i) {
    await pointer.send(`abs ${x + (dx * i) / 10} ${y + (dy * i) / 10}`);
    await sleep(30);
  }
  await sleep(100);
  await pointer.send("up");
}

// The widget's X window under XWayland, once it has one, and what xwininfo tells of it once it
// `matches` (sway places a window some frames after it maps, and moves it some after the pointer),
// else the last answer when the time is up: the caller's assertions judge it.
// Only the mapped one: GTK 3.24.49 (Debian 13) gives its unmapped leader window the name too.
const xWindow = (env) => waitFor("the X window", async () =>
  (await run("xdotool", ["search", "--onlyvisible", "--name", "^Zentick$"], { env }).catch(() => ({ stdout: "" }))).stdout.trim().split("\n").filter(Boolean).pop());
async function xInfoWhen(env, id, matches) {
  const info = async () => (await run("xwininfo", ["-id", id], { env })).stdout;
  return waitFor("xwininfo", async () => { const text = await info(); return matches.test(text) ? text : undefined; })
    .catch(info);
}

// weston-image floats from its first frame on: floated after it was tiled, a starved one kept
// its tiled view and showed black where it was read, whatever the wait.
const FLOAT_IMAGES = 'for_window [app_id="^org\\.freedesktop\\.weston\\.wayland-image$"] floating enable';

const swayMissing = missing("sway");
const westonMissing = missing("weston");

describe("under sway: a layer surface", { skip: swayMissing ?? false }, () => {
  test("on the top layer, in no taskbar, above a focused floating window", () =>
    withSession({ compositor: "sway", swayConfig: FLOAT_IMAGES }, async (session) => {
      const app = await startWidget(session);
      const requests = layerRequests(app);
      const surface = requests.find((r) => r.request === "get_layer_surface");
      assert.ok(surface, "a layer surface was made");
      assert.match(surface.args, /, 2, "com\.zentick\.desktop-clock"$/, "the top layer, the widget's namespace");
      const asked = Object.fromEntries(requests.filter((r) => r.request !== "set_margin").map((r) => [r.request, r.args]));
      assert.equal(asked.set_anchor, "5", "top and left");
      assert.equal(asked.set_exclusive_zone, "0");
      assert.equal(asked.set_keyboard_interactivity, "0", "no keyboard at start");
      assert.equal(margins(app).pop(), `${CENTRE.y}, 0, 0, ${CENTRE.x}`, "centred");

      // A floating window over the widget's lower right, focused.
      const image = join(session.dir, "magenta.png");
      await run("convert", ["-size", "300x300", "xc:magenta", image]);
      const other = session.launch("", {}, { command: "weston-image", args: [image] });
      const node = await waitFor("the other window", async () =>
        nodes(JSON.parse(await session.swaymsg(["-t", "get_tree"]))).find((n) => n.pid === other.child.pid));
      await session.swaymsg([`[con_id=${node.id}]`, "floating", "enable,", "move", "position", "600", "380,", "focus"]);
      const tree = await waitFor("floating and focused", async () => {
        const all = nodes(JSON.parse(await session.swaymsg(["-t", "get_tree"])));
        const it = all.find((n) => n.id === node.id);
        return it?.focused && it.type === "floating_con" ? all : undefined;
      }).catch(async (e) => { throw new Error(e.message + await session.swaymsg(["-t", "get_tree"])); });
      assert.deepEqual(tree.filter((n) => /zentick/i.test(`${n.name} ${n.app_id}`)), [], "the widget is no toplevel");
      // sway's tree tells the new layout at once; the screen shows it once the window has drawn
      // itself at its floating size (a starved window shows black there until then), and the card
      // once the page has painted. Outside the window: the card. Inside the card and the window:
      // the card. Below the card, inside the window: magenta.
      const [shown, card, window] = await session.pixelsWhen(
        [at(CENTRE.x, CENTRE.y, PLAIN_LEFT), at(CENTRE.x, CENTRE.y, PLAIN_RIGHT), [CENTRE.x + 300, CENTRE.y + 240]],
        ([s, , w]) => dark(s) && magenta(w));
      assert.ok(dark(shown), `the card shows: ${shown}`);
      assert.ok(dark(card), `the card is on top there, not the window: ${card}`);
      assert.ok(magenta(window), `the window is there: ${window}`);
      await quit(app);
    }));

  test("restored by margins, dragged by exactly the pointer's offset, kept at the drag's end", () =>
    withSession({ compositor: "sway" }, async (session) => {
      session.writeState(stateFileText({ x: 100, y: 120 }));
      let app = await startWidget(session);
      assert.equal(margins(app).pop(), "120, 0, 0, 100", "the saved point");
      const pointer = await session.pointer();

      // A tap on the clock moves nothing.
      const handled = count(app, "press-handled 0");
      await clickUntil(pointer, 100 + 40, 120 + 40, "tap handled", () => count(app, "press-handled 0") > handled);
      await sleep(300);
      assert.equal(margins(app).pop(), "120, 0, 0, 100", "a tap is no drag");

      await drag(pointer, app, 100 + 40, 120 + 40, 200, 150);
      const dropped = stateFileText({ x: 300, y: 270, prev_x: 100, prev_y: 120 });
      await waitFor("saved at the drag's end", () => session.stateFile() === dropped)
        .catch(() => assert.equal(session.stateFile(), dropped));
      // The file is written at the drop; the surface's last margins reach the compositor with its
      // next commit, which a loaded machine may send a little later.
      await waitFor("the drop's margins sent", () => margins(app).pop() === "270, 0, 0, 300")
        .catch(() => assert.equal(margins(app).pop(), "270, 0, 0, 300"));
      const [card] = await session.pixelsWhen([at(300, 270, PLAIN_LEFT)], ([c]) => dark(c));
      assert.ok(dark(card), `the card stands where it was dropped: ${card}`);
      pointer.close();
      await quit(app);
      assert.equal(session.stateFile(), dropped);

      app = await startWidget(session);
      assert.equal(margins(app).pop(), "270, 0, 0, 300", "restored where it was dropped");
      await quit(app, "SIGINT");
    }));

  test("a click 5 px outside the card reaches the window beneath; the card takes the keyboard only when pressed, until the pointer leaves", () =>
    withSession({ compositor: "sway", swayConfig: FLOAT_IMAGES }, async (session) => {
      const app = await startWidget(session);
      const image = join(session.dir, "magenta.png");
      await run("convert", ["-size", "300x300", "xc:magenta", image]);
      // A floats under the widget's left margin, B elsewhere has the focus.
      const float = async (x, y) => {
        const other = session.launch("", {}, { command: "weston-image", args: [image] });
        const node = await waitFor("the other window", async () =>
          nodes(JSON.parse(await session.swaymsg(["-t", "get_tree"]))).find((n) => n.pid === other.child.pid));
        await session.swaymsg([`[con_id=${node.id}]`, "floating", "enable,", "move", "position", String(x), String(y), ",", "focus"]);
        return node.id;
      };
      const focused = async () => nodes(JSON.parse(await session.swaymsg(["-t", "get_tree"]))).find((n) => n.focused)?.id;
      const a = await float(CENTRE.x - 100, CENTRE.y + 20);
      const b = await float(900, 20);
      await waitFor("B focused", async () => (await focused()) === b);
      const [beside] = await session.pixelsWhen([[CENTRE.x + 5, CENTRE.y + 100]], ([c]) => magenta(c));
      assert.ok(magenta(beside), `A shows beside the card: ${beside}`);
      const pointer = await session.pointer();
      const presses = count(app, "press-handled 0");
      await clickUntil(pointer, CENTRE.x + 5, CENTRE.y + 100, "A focused by the click", async () => (await focused()) === a);
      await sleep(300);
      assert.equal(count(app, "press-handled 0"), presses, "the page saw no press");
      await pointer.send(`abs ${CENTRE.x + 40} ${CENTRE.y + 100}`);
      await pointer.send("down");
      await pointer.send("up");
      await waitFor("the page's press", () => count(app, "press-handled 0") > presses);

      // Pressed, the widget takes the keyboard on demand: the next click on it gets it (as a
      // menu item's click that opens a panel with a text field does).
      const keyboard = () => layerRequests(app).filter((r) => r.request === "set_keyboard_interactivity").map((r) => r.args);
      await waitFor("on demand", () => keyboard().at(-1) === "2");
      await pointer.send("down");
      await pointer.send("up");
      await waitFor("no window focused: the widget has the keyboard", async () => (await focused()) === undefined);
      // sway 1.7 keeps the keyboard with an on-demand surface whatever else is clicked: the
      // widget gives it up when the pointer leaves, and the window under the pointer gets it.
      await pointer.send("abs 1000 100");
      await waitFor("no keyboard again", () => keyboard().at(-1) === "0");
      await waitFor("B focused again", async () => (await focused()) === b);
      pointer.close();
      await quit(app);
    }));

  test("always on top off puts it on the bottom layer, and on again on the top layer", () =>
    withSession({ compositor: "sway" }, async (session) => {
      const app = await startWidget(session);
      const pointer = await session.pointer();
      const toggle = async () => {
        const before = count(app, "rect toggle-top ");
        // A right-click that a loaded compositor or page lost is sent again; the menu must come.
        for (let attempt = 1; ; ++attempt) {
          await pointer.send(`abs ${CENTRE.x + 60} ${CENTRE.y + 120}`);
          await pointer.send("down right");
          await pointer.send("up right");
          const shown = await waitFor("menu shown", () => count(app, "rect toggle-top ") > before, { timeout: 5000 })
            .then(() => true, (error) => { if (attempt >= 3) throw error; return false; });
          if (shown) break;
        }
        const line = app.lines.filter((l) => l.includes("PROBE rect toggle-top ")).pop();
        const [x, y, width, height] = line.split("PROBE rect toggle-top ")[1].trim().split(" ").map(Number);
        await pointer.send(`abs ${Math.round(CENTRE.x + x + width / 2)} ${Math.round(CENTRE.y + y + height / 2)}`);
        await pointer.send("down");
        await pointer.send("up");
      };
      await toggle();
      await waitFor("the bottom layer", () => layers(app).at(-1) === "1");
      await toggle();
      await waitFor("the top layer again", () => layers(app).at(-1) === "2");
      pointer.close();
      await quit(app);
    }));

  test("a card flush against a monitor's top-left corner comes back there, on either monitor, and a place on none stays in the file", () =>
    withSession({ compositor: "sway" }, async (session) => {
      await session.swaymsg(["create_output"]);
      await session.swaymsg(["output", "HEADLESS-1", "pos", "0", "0"]);
      await session.swaymsg(["output", "HEADLESS-2", "mode", `${WIDTH}x${HEIGHT}`, "pos", String(WIDTH), "0"]);
      await waitFor("two outputs side by side", async () =>
        JSON.parse(await session.swaymsg(["-t", "get_outputs"])).map((o) => `${o.rect.x},${o.rect.y}`).sort().join(" ") === `0,0 ${WIDTH},0`);
      // The window's corner is 10 px left of and above the card's: off the monitor.
      const cases = [
        { saved: { x: -10, y: -10 }, margins: "-10, 0, 0, -10", card: at(-10, -10, PLAIN_LEFT) },
        { saved: { x: WIDTH - 10, y: -10 }, margins: "-10, 0, 0, -10", card: at(WIDTH - 10, -10, PLAIN_LEFT) },
        { saved: { x: 2 * WIDTH - 450, y: HEIGHT - 184 }, margins: `${HEIGHT - 184}, 0, 0, ${WIDTH - 450}`, card: at(2 * WIDTH - 450, HEIGHT - 184, PLAIN_RIGHT) },
      ];
      for (const c of cases) {
        const saved = stateFileText({ ...c.saved, prev_x: 7, prev_y: 8 });
        session.writeState(saved);
        const app = await startWidget(session);
        assert.equal(margins(app).pop(), c.margins, JSON.stringify(c.saved));
        const [card] = await session.pixelsWhen([c.card], ([p]) => dark(p));
        assert.ok(dark(card), `the card shows at ${c.card}: ${card}`);
        await quit(app);
        assert.equal(session.stateFile(), saved, JSON.stringify(c.saved));
      }
      // Below both monitors: centred on the first, and the file keeps the user's place.
      const off = stateFileText({ x: 100, y: HEIGHT - 9, prev_x: 7, prev_y: 8 });
      session.writeState(off);
      const app = await startWidget(session);
      assert.equal(margins(app).pop(), `${CENTRE.y}, 0, 0, ${CENTRE.x}`, "centred");
      await quit(app);
      assert.equal(session.stateFile(), off, "the centred place is not written over the user's");
    }));

  test("a scale change while it runs: kept in view, and saved in the output's physical pixels", () =>
    withSession({ compositor: "sway" }, async (session) => {
      const app = await startWidget(session);
      assert.equal(margins(app).pop(), `${CENTRE.y}, 0, 0, ${CENTRE.x}`, "centred at scale 1");
      await session.swaymsg(["output", "HEADLESS-1", "scale", "2"]);
      // 640 x 400 logical now: the centred card would stand past the right and bottom edges, so
      // it moves to the nearest place where the whole card shows.
      const inView = `${HEIGHT / 2 - 184}, 0, 0, ${WIDTH / 2 - 450}`;
      await waitFor("moved into view", () => margins(app).pop() === inView, { timeout: 10000 })
        .catch(() => assert.equal(margins(app).pop(), inView));
      // The virtual pointer's extent is the layout's 1280 x 800 units over 640 x 400 logical
      // pixels: two units a pixel, as the screenshot's.
      const [left, top] = [WIDTH / 2 - 450, HEIGHT / 2 - 184];
      // The margins take effect with the surface's next commit, which a loaded machine sends
      // later: a press before it lands where the card was, and sway does not move the pointer's
      // focus to a surface that comes under a pointer standing still.
      const [moved] = await session.pixelsWhen([at(left, top, PLAIN_LEFT).map((v) => 2 * v)], ([c]) => dark(c));
      assert.ok(dark(moved), `the card shows in view: ${moved}`);
      const pointer = await session.pointer();
      await drag(pointer, app, 2 * (left + 40), 2 * (top + 40), -200, -100);
      const dropped = `${top - 50}, 0, 0, ${left - 100}`;
      await waitFor("dropped", () => margins(app).pop() === dropped)
        .catch(() => assert.equal(margins(app).pop(), dropped));
      pointer.close();
      await quit(app);
      const { x, y } = JSON.parse(session.stateFile()).main;
      assert.deepEqual({ x, y }, { x: 2 * (left - 100), y: 2 * (top - 50) }, "physical pixels at scale 2");

      const again = await startWidget(session);
      assert.equal(margins(again).pop(), dropped, "the next start at scale 2 opens where it was dropped");
      await quit(again);
    }));

  test("the position is saved when the compositor goes away", () =>
    withSession({ compositor: "sway" }, async (session) => {
      const app = await startWidget(session);
      assert.equal(session.stateFile(), null, "nothing is written before the exit");
      session.compositorProcess.kill("SIGKILL");
      const { code } = await Promise.race([app.exited, sleep(15000).then(() => ({ code: "still running" }))]);
      assert.equal(code, 0);
      assert.equal(session.stateFile(), stateFileText(CENTRE));
    }));
});

describe("under sway with GDK_BACKEND=x11: XWayland", { skip: swayMissing ?? false }, () => {
  test("the user's backend wins, and the place sway chose is not saved over the user's", () =>
    withSession({ compositor: "sway", xwayland: true }, async (session) => {
      const saved = stateFileText({ x: 100, y: 120, prev_x: 7, prev_y: 8 });
      session.writeState(saved);
      const x = { ...session.env, DISPLAY: session.display };
      const app = await startWidget(session, { DISPLAY: session.display, GDK_BACKEND: "x11" });
      assert.deepEqual(layerRequests(app), [], "no layer surface");
      const centred = /Absolute upper-left X:\s+410\b/;
      const where = await xInfoWhen(x, await xWindow(x), centred);
      assert.match(where, centred, "sway centred it, ignoring the saved place");
      await quit(app);
      assert.equal(session.stateFile(), saved);
    }));

  test("a place the widget's own drag reached is saved", () =>
    withSession({ compositor: "sway", xwayland: true }, async (session) => {
      session.writeState(stateFileText({ x: 100, y: 120, prev_x: 7, prev_y: 8 }));
      const xEnv = { ...session.env, DISPLAY: session.display };
      const app = await startWidget(session, { DISPLAY: session.display, GDK_BACKEND: "x11" });
      // The drag starts on the card where sway placed it, and ends once sway has moved it there.
      const id = await xWindow(xEnv);
      await xInfoWhen(xEnv, id, new RegExp(`Absolute upper-left X:\\s+${CENTRE.x}\\b[^]*Absolute upper-left Y:\\s+${CENTRE.y}\\b`));
      const pointer = await session.pointer();
      await drag(pointer, app, CENTRE.x + 40, CENTRE.y + 40, -200, -150);
      await xInfoWhen(xEnv, id, new RegExp(`Absolute upper-left X:\\s+${CENTRE.x - 200}\\b[^]*Absolute upper-left Y:\\s+${CENTRE.y - 150}\\b`));
      pointer.close();
      await quit(app);
      // sway reports the window's places along the way, so prev_x and prev_y are the last of them.
      const { x, y } = JSON.parse(session.stateFile()).main;
      assert.deepEqual({ x, y }, { x: CENTRE.x - 200, y: CENTRE.y - 150 });
    }));
});

describe("under weston: no layer shell", { skip: westonMissing ?? false }, () => {
  test("Wayland alone: a plain window, the saved position kept, and status 0 at the end", () =>
    withSession({ compositor: "weston" }, async (session) => {
      session.writeState(stateFileText({ x: 100, y: 120, prev_x: 7, prev_y: 8 }));
      const app = await startWidget(session);
      const requests = app.lines.filter((l) => / -> /.test(l));
      assert.ok(requests.some((l) => /xdg_surface[@#]\d+\.get_toplevel\(/.test(l)), "an xdg-shell window");
      assert.deepEqual(layerRequests(app), [], "no layer surface");
      await quit(app);
      assert.equal(session.stateFile(), stateFileText({ x: 100, y: 120, prev_x: 7, prev_y: 8 }),
        "a place the compositor chose is not the user's");
    }));

  test("with an X display too: X11 through XWayland, and the place weston chose is not saved", () =>
    withSession({ compositor: "weston", xwayland: true }, async (session) => {
      const saved = stateFileText({ x: 100, y: 120, prev_x: 7, prev_y: 8 });
      session.writeState(saved);
      const app = await startWidget(session, { DISPLAY: session.display });
      const tree = await waitFor("the X window", async () => {
        const text = (await run("xwininfo", ["-root", "-tree"], { env: { ...session.env, DISPLAY: session.display } })).stdout;
        return /"Zentick"/.test(text) ? text : undefined;
      }).catch(async () => (await run("xwininfo", ["-root", "-tree"], { env: { ...session.env, DISPLAY: session.display } })).stdout);
      assert.match(tree, /"Zentick"/, "an X11 window");
      assert.ok(!app.lines.some((l) => /-> .*\.(get_toplevel|get_layer_surface)\(/.test(l)), "no Wayland window");
      await quit(app);
      assert.equal(session.stateFile(), saved);
    }));

  test("with XWayland, weston's end is a lost display: the position saved, status 0, no X error or GDK warning", () =>
    withSession({ compositor: "weston", xwayland: true }, async (session) => {
      const saved = stateFileText({ x: 100, y: 120, prev_x: 7, prev_y: 8 });
      session.writeState(saved);
      const app = await startWidget(session, { DISPLAY: session.display });
      const before = app.lines.length;
      // weston's window manager frames the widget; its frames go with it, and take the widget's
      // X window along, before XWayland itself ends.
      session.compositorProcess.kill("SIGKILL");
      const { code } = await Promise.race([app.exited, sleep(15000).then(() => ({ code: "still running" }))]);
      const after = app.lines.slice(before).filter((l) => /Gdk-|X Window System error|BadDrawable|BadWindow|CRITICAL|WARNING/.test(l));
      assert.deepEqual(after, [], "nothing printed as an error");
      assert.equal(code, 0);
      assert.equal(session.stateFile(), saved, "a place weston chose is not the user's");
    }));
});
