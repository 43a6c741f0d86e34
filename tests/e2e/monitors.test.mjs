// Monitors that change while the widget runs, on Xorg with the dummy driver: its RandR outputs
// can be switched off and resized, which Xvfb's cannot. A widget whose card the change hid in part
// moves to the nearest place where the whole card shows, and that place is saved.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { Desktop, sleep, stateFileText, waitFor, xorgDummyMissing } from "./harness.mjs";

async function standsAt(desk, id, where, what) {
  return waitFor(what, async () => {
    const g = await desk.geometry(id);
    return g.x === where.x && g.y === where.y ? g : undefined;
  }, { timeout: 20000 }).catch(async (error) => {
    throw new Error(`${error.message}; it is at ${JSON.stringify(await desk.geometry(id))}`);
  });
}

async function monitors(desk) {
  return (await desk.x("xrandr", ["--listmonitors"])).split("\n").slice(1).filter(Boolean).length;
}

async function quit(app) {
  app.child.kill("SIGTERM");
  const { code } = await Promise.race([app.exited, sleep(15000).then(() => ({ code: "still running" }))]);
  assert.equal(code, 0);
}

const missing = xorgDummyMissing();

describe("monitors that change while the widget runs (Xorg, dummy driver)", { skip: missing ?? false }, () => {
  test("a monitor switched off, or a screen made smaller, under the card: moved to the nearest place where the whole card shows, and saved there", async () => {
    const desk = await Desktop.start({ server: "xorg-dummy" });
    try {
      const cases = [
        // Across the two monitors, mostly on the second: 36 px of the card would be left.
        { why: "the second monitor switched off", saved: { x: 1234, y: 300 }, change: ["--output", "DUMMY1", "--off"], now: { x: 830, y: 300 } },
        // Wholly on the second: nothing of the card would be left.
        { why: "the second monitor switched off under all of it", saved: { x: 2000, y: 100 }, change: ["--output", "DUMMY1", "--off"], now: { x: 830, y: 100 } },
        // The first monitor made smaller under the card's bottom right.
        { why: "the screen made smaller", saved: { x: 700, y: 500 }, change: ["--output", "DUMMY1", "--off", "--output", "DUMMY0", "--mode", "1024x768"], now: { x: 574, y: 500 } },
      ];
      for (const c of cases) {
        await desk.x("xrandr", ["--output", "DUMMY0", "--mode", "1280x800"]);
        await desk.x("xrandr", ["--addmode", "DUMMY1", "1280x800"]).catch(() => {}); // once is enough
        await desk.x("xrandr", ["--output", "DUMMY1", "--mode", "1280x800", "--right-of", "DUMMY0"]);
        await waitFor("two monitors", async () => (await monitors(desk)) === 2);
        desk.writeState(stateFileText({ ...c.saved, prev_x: 7, prev_y: 8 }));
        const app = desk.launch("zentick");
        const id = await desk.findWindow();
        await standsAt(desk, id, c.saved, `restored for ${c.why}`);
        await sleep(1000); // the page has loaded and the first configure events are in
        await desk.x("xrandr", c.change);
        await standsAt(desk, id, c.now, c.why);
        await sleep(300);
        await quit(app);
        // The window manager may have moved it first, partly into view: prev_x and prev_y are
        // that place then.
        const { x, y } = JSON.parse(desk.stateFile()).main;
        assert.deepEqual({ x, y }, c.now, c.why);
      }
    } finally {
      await desk.stop();
    }
  });
});
