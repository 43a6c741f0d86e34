// Only the card takes the pointer: a click in the transparent margin around it reaches the window
// beneath, a click on the card reaches the page, at scale 1 and 2, with and without a window
// manager. The window beneath is xev's, which prints every button press it gets; the page probe
// reports each press the page sees.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { Desktop, sleep, startPageProbe, waitFor } from "./harness.mjs";

// Logical points in the 460 x 194 window. The card is 440 x 174 at 10,10 with corners of radius 4:
// the pixel at 10,10 lies outside the rounded corner, the one at 11,11 inside.
const OUTSIDE = [
  [5, 97], [454, 97], [230, 5], [230, 188], // 5 px outside each side
  [9, 97], [450, 97], [230, 9], [230, 184], // the pixel next to each side
  [10, 10], [449, 10], [10, 183], [449, 183], // the corners the rounding cuts off
];
const INSIDE = [[10, 97], [449, 97], [230, 10], [230, 183], [11, 11], [448, 182], [120, 40], [380, 150]];

// xev's window over the whole screen, below the widget; its button presses as root points.
async function windowBeneath(desk) {
  const xev = spawn("xev", ["-geometry", "1280x800+0+0", "-name", "beneath", "-event", "button"],
    { env: desk.env, stdio: ["ignore", "pipe", "pipe"] });
  desk.procs.push(xev);
  let text = "", errors = "";
  xev.stdout.on("data", (b) => { text += b; });
  xev.stderr.on("data", (b) => { errors += b; });
  const id = await waitFor("the window beneath", async () => {
    if (xev.exitCode !== null || xev.signalCode !== null) throw new Error(`xev ended: ${errors}`);
    return (await desk.x("xdotool", ["search", "--name", "^beneath$"])).trim();
  });
  // A map request made while openbox is still starting can go unanswered: map it again then.
  await waitFor("the window beneath shown", async () => {
    if (/Map State: IsViewable/.test(await desk.x("xwininfo", ["-id", id]))) return true;
    await desk.x("xdotool", ["windowmap", id]);
    return false;
  }, { interval: 500 });
  return {
    presses: () => [...text.matchAll(/^ButtonPress event,[^]*?root:\((-?\d+),(-?\d+)\)/gm)].map((m) => `${m[1]},${m[2]}`),
  };
}

const pageSaw = (app) => app.lines.filter((l) => l.includes("PROBE press-handled 0")).length;

for (const scale of [1, 2]) {
  for (const windowManager of [true, false]) {
    describe(`clicks at scale ${scale}, ${windowManager ? "under openbox" : "with no window manager"}`, () => {
      let desk, app, id, g, beneath;
      before(async () => {
        desk = await Desktop.start({ windowManager });
        beneath = await windowBeneath(desk);
        ({ app, id, g } = await startPageProbe(desk, { GDK_SCALE: String(scale) }));
      });
      after(() => desk?.stop());

      // A click at a logical point of the window, at the centre of its device pixels.
      async function clickAt([x, y]) {
        const rx = g.x + Math.floor((x + 0.5) * scale), ry = g.y + Math.floor((y + 0.5) * scale);
        await desk.x("xdotool", ["mousemove", String(rx), String(ry)]);
        await sleep(30);
        await desk.x("xdotool", ["click", "1"]);
        await sleep(150); // the next click is a separate one, not a double click
        return `${rx},${ry}`;
      }

      test("a click in the margin around the card lands on the window beneath", async () => {
        const seen = pageSaw(app);
        const missed = [];
        for (const point of OUTSIDE) {
          const at = await clickAt(point);
          const landed = await waitFor("the press beneath", async () => beneath.presses().includes(at), { timeout: 2000 })
            .catch(() => false);
          if (!landed) missed.push(point.join(","));
        }
        assert.deepEqual(missed, [], "margin points whose click the window beneath never got");
        assert.equal(pageSaw(app), seen, "the page saw a press in the margin");
      });

      test("a click on the card still reaches the page, and nothing beneath", async () => {
        const before = beneath.presses().length;
        const missed = [];
        for (const point of INSIDE) {
          const seen = pageSaw(app);
          await clickAt(point);
          const reached = await waitFor("the page's press", async () => pageSaw(app) > seen, { timeout: 3000 })
            .catch(() => false);
          if (!reached) missed.push(point.join(","));
        }
        assert.deepEqual(missed, [], "card points whose click the page never got");
        assert.deepEqual(beneath.presses().slice(before), [], "presses that went through the card");
        assert.deepEqual(await desk.geometry(id), g, "the clicks moved nothing");
      });
    });
  }
}
