// The real Linux host under Xvfb + openbox: the window, the bridge's guards, the policy, the
// window commands and the exit path. The probe is the same host serving a test page.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { join } from "node:path";
import { cleanUp } from "../clean-up.mjs";
import { Desktop, probe, sleep, waitFor, near } from "./harness.mjs";

const ROOT = [46, 139, 87]; // #2e8b57
const BOX = [200, 30, 40];  // the probe page's solid box

describe("widget window", () => {
  let desk, app, id;
  before(async () => {
    desk = await Desktop.start();
    app = desk.launch("zentick");
    id = await desk.findWindow();
  });
  after(() => desk?.stop());

  test("opens 460 x 194, centred, above others, out of taskbar and pager", async () => {
    const g = await waitFor("centred geometry", async () => {
      const g = await desk.geometry(id);
      return g.x === 410 && g.y === 303 ? g : undefined;
    });
    assert.deepEqual(g, { x: 410, y: 303, width: 460, height: 194 });
    const state = await desk.netWmState(id);
    for (const s of ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"]) {
      assert.ok(state.includes(s), `${s} in ${state}`);
    }
    assert.match(await desk.x("xprop", ["-id", id, "WM_NAME"]), /"Zentick"/);
    // No frame: the window manager's frame would make the outer window larger than the client.
    const motif = await desk.x("xprop", ["-id", id, "_MOTIF_WM_HINTS"]);
    assert.match(motif, /= 0x3, 0x24, 0x0/, motif); // functions: move + close only; no decorations
  });

  test("names itself by the identifier, as the desktop entry's StartupWMClass and name say", async () => {
    // Both parts of WM_CLASS: GDK's own class would start with a capital letter.
    assert.match(await desk.x("xprop", ["-id", id, "WM_CLASS"]),
      /= "com\.zentick\.desktop-clock", "com\.zentick\.desktop-clock"$/m);
  });

  test("ends with status 0 on SIGTERM", async () => {
    app.child.kill("SIGTERM");
    const { code } = await app.exited;
    assert.equal(code, 0);
  });
});

describe("a quiet start", () => {
  test("no GLib warning or critical and nothing on stderr until the page has drawn", async () => {
    const desk = await Desktop.start();
    try {
      // Fatal: a warning or critical ends the program at once instead of scrolling by.
      const app = desk.launch("zentick", { G_DEBUG: "fatal-warnings" });
      const died = app.exited.then(({ code, signal }) => { throw new Error(`ended (${code ?? signal}): ${app.stderr}`); });
      const id = await Promise.race([desk.findWindow(), died]);
      const g = await desk.geometry(id);
      await Promise.race([
        waitFor("card drawn", async () => !near(await desk.pixel(g.x + 230, g.y + 150), ROOT)),
        died,
      ]);
      assert.equal(app.child.exitCode, null, "still running");
      assert.equal(app.stderr, "");
      app.child.kill("SIGTERM");
      assert.equal((await app.exited).code, 0);
    } finally {
      await desk.stop();
    }
  });
});

describe("probe page", () => {
  let desk, app, id;
  before(async () => {
    desk = await Desktop.start();
    app = desk.launch("zentick_probe");
    id = await desk.findWindow();
    await probe(app, "ready");
  });
  after(() => desk?.stop());

  test("bridge answers and refuses exactly", async () => {
    assert.equal(await probe(app, "bridge"), "function");
    // Posted straight to the channel, past the injected script: WebKit rejects with an Error.
    assert.deepEqual(JSON.parse(await probe(app, "untokened")), { error: "non-string message refused" });
    assert.deepEqual(JSON.parse(await probe(app, "forged")), { error: "non-string message refused" });
    assert.deepEqual(JSON.parse(await probe(app, "not-found")), { error: "Command QUIT_APP not found" });
    assert.deepEqual(JSON.parse(await probe(app, "acl")),
      { error: "Command plugin:window-state|save_window_state not allowed by ACL" });
    assert.deepEqual(JSON.parse(await probe(app, "args")), {
      error: "invalid args `enabled` for command `set_always_on_top`: command set_always_on_top missing required key enabled",
    });
    assert.match(JSON.parse(await probe(app, "args-type")).error, /^invalid args `enabled` for command `set_always_on_top`: .*boolean/);
    assert.equal(await probe(app, "subframe-bridge"), "undefined");
  });

  test("hostile messages are refused without effect", async () => {
    const refused = { error: "non-string message refused" };
    assert.deepEqual(JSON.parse(await probe(app, "huge")), { error: "message too large" });
    assert.deepEqual(JSON.parse(await probe(app, "args-array")), { error: "message arguments are not an object" });
    assert.deepEqual(JSON.parse(await probe(app, "cmd-type")), { error: "Command 7 not found" });
    assert.deepEqual(JSON.parse(await probe(app, "raw-malformed")), { error: "non-string message is not an object" });
    for (const key of ["raw-number", "raw-object", "subframe-post", "blank-frame-post", "subframe-stolen-token"]) {
      assert.deepEqual(JSON.parse(await probe(app, key)), refused, key);
    }
    assert.equal(app.child.exitCode, null, "still running after every refused quit_app");
  });

  test("page scripts that replace what the bridge uses neither see the token nor change answers", async () => {
    const traps = ["json-stringify", "post-message", "post-message-prototype", "to-json", "string", "json-parse", "promise-then"];
    for (const trap of traps) {
      assert.deepEqual(JSON.parse(await probe(app, `trap-${trap}`)), { stole: false, answer: { ok: null } }, trap);
    }
  });

  test("the policy blocks inline scripts and fetches outside connect-src", async () => {
    assert.equal(await probe(app, "inline"), "blocked");
    assert.match(await probe(app, "fetch"), /^refused connect-src/);
  });

  test("transparent where the page paints nothing", async () => {
    const g = await desk.geometry(id);
    await waitFor("painted box", async () => near(await desk.pixel(g.x + 50, g.y + 100), BOX));
    assert.ok(near(await desk.pixel(g.x + 400, g.y + 100), ROOT), "right half shows the root colour");
    await desk.screenshot(join(desk.dir, "probe.png"));
  });

  test("set_always_on_top removes and restores ABOVE", async () => {
    await desk.key(id, "a");
    assert.deepEqual(JSON.parse(await probe(app, "ontop-false")), { ok: null });
    await waitFor("ABOVE removed", async () => !(await desk.netWmState(id)).includes("_NET_WM_STATE_ABOVE"));
    await desk.key(id, "b");
    assert.deepEqual(JSON.parse(await probe(app, "ontop-true")), { ok: null });
    await waitFor("ABOVE back", async () => (await desk.netWmState(id)).includes("_NET_WM_STATE_ABOVE"));
  });

  test("a drag moves the window by the pointer's delta", async () => {
    const g = await desk.geometry(id);
    await desk.x("xdotool", ["mousemove", "--sync", String(g.x + 40), String(g.y + 40)]);
    await desk.x("xdotool", ["mousedown", "1"]);
    await probe(app, "drag");
    await sleep(200);
    for (let i = 1; i <= 10; ++i) {
      await desk.x("xdotool", ["mousemove", "--sync", String(g.x + 40 + 12 * i), String(g.y + 40 + 7 * i)]);
      await sleep(30);
    }
    await desk.x("xdotool", ["mouseup", "1"]);
    const moved = await waitFor("moved window", async () => {
      const m = await desk.geometry(id);
      return m.x === g.x + 120 && m.y === g.y + 70 ? m : undefined;
    }, { timeout: 5000 });
    assert.equal(moved.width, 460);
  });

  test("navigation to another origin is refused", async () => {
    await desk.key(id, "n");
    assert.equal(await probe(app, "still-here"), "zentick://app/index.html");
  });

  test("quit_app ends with status 0; local storage survives a restart", async () => {
    assert.equal(await probe(app, "count"), "1");
    await desk.key(id, "q");
    const { code } = await app.exited;
    assert.equal(code, 0);
    const again = desk.launch("zentick_probe");
    assert.equal(await probe(again, "count"), "2");
    again.child.kill("SIGTERM");
    assert.equal((await again.exited).code, 0);
  });
});

describe("answers cross into the page", () => {
  // The two services of locate_direct on one loopback server of the test.
  const IP_BODY = JSON.stringify({ ret: "ok", data: { ip: "203.0.113.7", location: ["中国", "上海", "上海", "", "电信"] } });
  const GEOCODE_BODY = JSON.stringify({ results: [{ name: "上海", latitude: 31.22222, longitude: 121.45806 }] });
  let desk, server;
  before(async () => {
    desk = await Desktop.start();
    server = createServer((request, response) => {
      const path = request.url.split("?")[0];
      const body = path === "/json" ? IP_BODY : path === "/v1/search" ? GEOCODE_BODY : null;
      response.writeHead(body ? 200 : 404, { "Content-Type": "application/json" });
      response.end(body ?? "");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  });
  after(() => cleanUp(server && (() => new Promise((resolve) => server.close(resolve))), desk && (() => desk.stop())));

  test("locate_direct keeps city, latitude, longitude in that order, every time", async () => {
    // WebKit's copy of an object answer came out in a new order on nearly every call.
    const app = desk.launch("zentick_probe", { ZENTICK_PROBE_SERVICES: `http://127.0.0.1:${server.address().port}` },
      { isolate: false });
    const id = await desk.findWindow();
    await probe(app, "ready");
    await desk.key(id, "l");
    const shanghai = JSON.stringify({ ok: { city: "上海", latitude: 31.22222, longitude: 121.45806 } });
    assert.deepEqual(JSON.parse(await probe(app, "locate-answers", 30000)), { [shanghai]: 20 });
    app.child.kill("SIGTERM");
    assert.equal((await app.exited).code, 0);
  });
});

describe("other ways out", () => {
  test("a close through the window manager ends with status 0", async () => {
    const desk = await Desktop.start();
    try {
      const app = desk.launch("zentick_probe");
      const id = await desk.findWindow();
      await probe(app, "ready");
      await desk.x("wmctrl", ["-i", "-c", id]);
      assert.equal((await app.exited).code, 0);
    } finally {
      await desk.stop();
    }
  });

  test("losing the display connection ends with status 0", async () => {
    const desk = await Desktop.start();
    try {
      const app = desk.launch("zentick_probe");
      await desk.findWindow();
      await probe(app, "ready");
      desk.procs[0].kill("SIGKILL"); // the X server
      const { code } = await app.exited;
      assert.equal(code, 0);
    } finally {
      await desk.stop();
    }
  });
});
