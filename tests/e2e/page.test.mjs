// The widget page in the real Linux host: the right-click menu, the seconds card and the quit item,
// driven with real pointer events and read back from the screen.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { Desktop, waitFor, sleep } from "./harness.mjs";

// Card geometry inside the 460 x 194 window (the page's layout): the seconds card and the menu's
// right third.
const SECONDS = { x: 230, y: 30, width: 75, height: 50 };
const MENU = { x: 310, y: 14, width: 130, height: 166 };
const MENU_ITEM = { seconds: [370, 54], quitAfterScroll: [370, 164] };

describe("widget page in the host", () => {
  let desk, app, id, g;
  before(async () => {
    desk = await Desktop.start();
    app = desk.launch("zentick");
    id = await desk.findWindow();
    g = await waitFor("centred window", async () => {
      const w = await desk.geometry(id);
      return w.width === 460 ? w : undefined;
    });
  });
  after(() => desk?.stop());

  // Pixels of one window region that are near a colour, as a share of the region.
  async function share(region, test) {
    const shot = join(desk.dir, `shot-${Date.now()}.png`);
    await desk.screenshot(shot);
    const out = await desk.x("convert", [shot, "-crop", `${region.width}x${region.height}+${g.x + region.x}+${g.y + region.y}`,
      "-depth", "8", "txt:-"]);
    const pixels = [...out.matchAll(/\((\d+),(\d+),(\d+)/g)].map((m) => m.slice(1, 4).map(Number));
    return pixels.filter(test).length / pixels.length;
  }
  const violet = ([r, gr, b]) => b > 190 && r > 100 && r < 180 && gr < 160; // the seconds digits, #8b7bff
  const menuBackground = ([r, gr, b]) => r < 40 && gr < 40 && b < 55;

  // No --sync: it waits for a motion event, which never comes when the pointer is already there.
  async function click(x, y, button = 1, repeat = 1) {
    await desk.x("xdotool", ["mousemove", String(g.x + x), String(g.y + y)]);
    await sleep(50);
    await desk.x("xdotool", ["click", "--repeat", String(repeat), "--delay", "40", String(button)]);
  }

  test("right click opens the menu over the right third", async () => {
    await waitFor("seconds digits drawn", async () => (await share(SECONDS, violet)) > 0.05);
    const before = await share(MENU, menuBackground);
    await click(100, 120, 3);
    await waitFor("menu shown", async () => (await share(MENU, menuBackground)) > before + 0.2, { timeout: 5000 });
    await desk.screenshot(join(desk.dir, "menu.png"));
  });

  test("显示秒数 hides the seconds card", async () => {
    await click(...MENU_ITEM.seconds);
    await waitFor("seconds card gone", async () => (await share(SECONDS, violet)) < 0.005, { timeout: 5000 });
  });

  test("退出挂件 ends the program with status 0", async () => {
    // The quit item sits below the fold of the menu: scroll it into view first.
    await click(370, 100, 5, 6);
    await sleep(300);
    await click(...MENU_ITEM.quitAfterScroll);
    const { code } = await Promise.race([app.exited, sleep(10000).then(() => ({ code: "still running" }))]);
    assert.equal(code, 0);
  });
});
