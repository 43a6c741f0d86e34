// The window-state plug-in in the real program: where the widget opens, what the state file
// holds after each way out, and physical pixels on a scaled display.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Desktop, sleep, stateFileText, waitFor } from "./harness.mjs";

// 1280 x 800 screen, 460 x 194 window.
const CENTRE = { x: 410, y: 303 };

async function withDesktop(body, options) {
  const desk = await Desktop.start(options);
  try {
    await body(desk);
  } finally {
    await desk.stop();
  }
}

// Starts the widget and waits until it stands at `where`.
async function open(desk, where, env = {}) {
  const app = desk.launch("zentick", env);
  const id = await desk.findWindow();
  const g = await waitFor(`window at ${JSON.stringify(where)}`, async () => {
    const g = await desk.geometry(id);
    return g.x === where.x && g.y === where.y ? g : undefined;
  }, { timeout: 20000 }).catch(async (error) => {
    throw new Error(`${error.message}; it is at ${JSON.stringify(await desk.geometry(id))}`);
  });
  await sleep(300); // let the configure events of the first map arrive
  return { app, id, g };
}

async function moveTo(desk, id, x, y) {
  await desk.x("xdotool", ["windowmove", "--sync", id, String(x), String(y)]);
  await waitFor("moved", async () => {
    const g = await desk.geometry(id);
    return g.x === x && g.y === y;
  });
  await sleep(200);
}

async function quit(app, signal = "SIGTERM") {
  app.child.kill(signal);
  assert.equal(await exitCode(app), 0);
}

async function exitCode(app) {
  const { code } = await Promise.race([app.exited, sleep(15000).then(() => ({ code: "still running" }))]);
  return code;
}

describe("window position memory", () => {
  test("first start opens centred and writes the exact file at exit", () =>
    withDesktop(async (desk) => {
      const { app } = await open(desk, CENTRE);
      assert.equal(desk.stateFile(), null, "nothing is written before the exit");
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText(CENTRE));
    }));

  test("a moved widget opens where it was left, with the position before the last move", () =>
    withDesktop(async (desk) => {
      let { app, id } = await open(desk, CENTRE);
      await moveTo(desk, id, 100, 120);
      await moveTo(desk, id, 140, 160);
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText({ x: 140, y: 160, prev_x: 100, prev_y: 120 }));

      ({ app, id } = await open(desk, { x: 140, y: 160 }));
      await quit(app, "SIGINT");
      assert.equal(desk.stateFile(), stateFileText({ x: 140, y: 160, prev_x: 100, prev_y: 120 }),
        "the restore's own move is not recorded as a move");
    }));

  test("dragged with the pointer, it opens where it was dropped", () =>
    withDesktop(async (desk) => {
      let { app, id, g } = await open(desk, CENTRE);
      await sleep(1500); // the page's handlers are in place once it has drawn
      const at = (x, y) => desk.x("xdotool", ["mousemove", String(g.x + x), String(g.y + y)]);
      await at(40, 40); // the hours card: not a chip, not the menu
      await sleep(50);
      await desk.x("xdotool", ["mousedown", "1"]);
      await sleep(200);
      for (let i = 1; i <= 10; ++i) {
        await at(40 - 20 * i, 40 - 15 * i);
        await sleep(30);
      }
      await desk.x("xdotool", ["mouseup", "1"]);
      const dropped = { x: CENTRE.x - 200, y: CENTRE.y - 150 };
      await waitFor("dropped", async () => {
        const now = await desk.geometry(id);
        return now.x === dropped.x && now.y === dropped.y;
      }, { timeout: 5000 });
      await sleep(300);

      await quit(app);
      const saved = JSON.parse(desk.stateFile()).main;
      assert.deepEqual([saved.x, saved.y, saved.prev_x, saved.prev_y], [dropped.x, dropped.y, CENTRE.x, CENTRE.y]);

      ({ app } = await open(desk, dropped));
      await quit(app);
    }));

  test("invalid JSON opens centred and is replaced at exit", () =>
    withDesktop(async (desk) => {
      desk.writeState('{"main": {"x": 5, "y": 6,');
      const { app } = await open(desk, CENTRE);
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText(CENTRE));
    }));

  test("a file past 64 KiB is invalid: centred, kept until the exit replaces it", () =>
    withDesktop(async (desk) => {
      const padded = stateFileText({ x: 100, y: 120 }).padEnd(64 * 1024 + 1, " ");
      desk.writeState(padded);
      const { app } = await open(desk, CENTRE);
      assert.equal(desk.stateFile(), padded, "nothing is written before the exit");
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText(CENTRE));
    }));

  test("numbers outside 32 bits make the file invalid", () =>
    withDesktop(async (desk) => {
      desk.writeState(stateFileText({ x: 2147483648, y: 10 }));
      const { app } = await open(desk, CENTRE);
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText(CENTRE));
    }));

  test("a point beyond every monitor opens centred, and the file keeps it until the widget is moved", () =>
    withDesktop(async (desk) => {
      // The card of a window at 1270 would start 1280: on no monitor.
      const saved = stateFileText({ x: 1270, y: 100, prev_x: 7, prev_y: 8 });
      desk.writeState(saved);
      let { app, id } = await open(desk, CENTRE);
      await quit(app);
      assert.equal(desk.stateFile(), saved, "the centred place it was given is not the user's");

      ({ app, id } = await open(desk, CENTRE));
      await moveTo(desk, id, 200, 210);
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText({ x: 200, y: 210, prev_x: 1270, prev_y: 100 }));
    }));

  test("a card flush against an edge or a corner of the monitor comes back there", () =>
    withDesktop(async (desk) => {
      // The card is the window less its 10 px clear margin: flush at the top or left, the
      // window's own corner is off the monitor.
      for (const where of [{ x: -10, y: -10 }, { x: 410, y: -10 }, { x: -10, y: 303 }, { x: 830, y: -10 }, { x: -10, y: 616 }, { x: 830, y: 616 }]) {
        desk.writeState(stateFileText({ ...where, prev_x: 7, prev_y: 8 }));
        const { app } = await open(desk, where);
        await quit(app);
        assert.equal(desk.stateFile(), stateFileText({ ...where, prev_x: 7, prev_y: 8 }), JSON.stringify(where));
      }
    }));

  test("the position is saved on a window-manager close and on a lost display", () =>
    withDesktop(async (desk) => {
      let { app, id } = await open(desk, CENTRE);
      await moveTo(desk, id, 20, 30);
      await desk.x("wmctrl", ["-i", "-c", id]);
      assert.equal(await exitCode(app), 0);
      assert.equal(desk.stateFile(), stateFileText({ x: 20, y: 30, prev_x: CENTRE.x, prev_y: CENTRE.y }));

      ({ app, id } = await open(desk, { x: 20, y: 30 }));
      await moveTo(desk, id, 600, 500);
      desk.procs[0].kill("SIGKILL"); // the X server
      assert.equal(await exitCode(app), 0);
      assert.equal(desk.stateFile(), stateFileText({ x: 600, y: 500, prev_x: 20, prev_y: 30 }));
    }));

  test("a minimize, undone at once, leaves the recorded position as it was", () =>
    withDesktop(async (desk) => {
      const { app, id } = await open(desk, CENTRE);
      await moveTo(desk, id, 200, 210);
      const watch = await desk.windowEvents(id);
      try {
        await desk.x("xdotool", ["windowminimize", id]);
        await waitFor("unmapped and mapped again", async () => /UnmapNotify.* MapNotify/.test(watch.names().join(" ")), { timeout: 5000 });
      } finally {
        watch.stop();
      }
      await waitFor("shown in the normal state", () => desk.shownNormally(id));
      await sleep(200); // the configure events of the new map
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText({ x: 200, y: 210, prev_x: CENTRE.x, prev_y: CENTRE.y }));
    }));

  test("positions are physical pixels at GDK_SCALE=2", () =>
    withDesktop(async (desk) => {
      const scaled = { GDK_SCALE: "2" };
      // 920 x 388 physical, centred on 1280 x 800.
      let { app, id, g } = await open(desk, { x: 180, y: 206 }, scaled);
      assert.deepEqual([g.width, g.height], [920, 388]);
      await moveTo(desk, id, 100, 120);
      await quit(app);
      assert.equal(desk.stateFile(), stateFileText({ x: 100, y: 120, prev_x: 180, prev_y: 206 }));

      ({ app } = await open(desk, { x: 100, y: 120 }, scaled));
      await quit(app);
    }));
});
