// scripts/run on a machine with no display: it says each step as it begins, lets the build's own
// progress through, and leaves nothing in the temporary folder but the screenshot it names.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { PRIVATE_X11, isolated, root } from "./harness.mjs";

test("headless scripts/run: steps, build progress, one screenshot and no folder left", async () => {
  const dir = mkdtempSync(join(tmpdir(), "zentick-run-test-"));
  try {
    const env = { PATH: process.env.PATH, LANG: "C.UTF-8", NO_AT_BRIDGE: "1", ZENTICK_RUN_SECONDS: "1" };
    for (const [key, sub] of [["HOME", "home"], ["XDG_CONFIG_HOME", "config"], ["XDG_DATA_HOME", "data"],
      ["XDG_CACHE_HOME", "cache"], ["XDG_RUNTIME_DIR", "runtime"], ["TMPDIR", "tmp"]]) {
      env[key] = join(dir, sub);
      mkdirSync(env[key], { recursive: true, mode: 0o700 });
    }
    env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${join(dir, "no-bus")}`;
    // No network for the widget's own requests; the set-up finds everything installed already.
    // The X server it starts gets a socket folder of its own, so that it takes no other's display.
    const child = spawn(...isolated(join(root, "scripts", "run"), [], { x11: PRIVATE_X11 }), { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (b) => { out += b; });
    child.stderr.on("data", (b) => { out += b; });
    const code = await new Promise((resolve) => child.on("exit", resolve));
    assert.equal(code, 0, out);

    const lines = out.split("\n");
    const at = (pattern) => lines.findIndex((l) => pattern.test(l));
    const steps = [/^==> checking packages and page assets/, /^==> building/, /^==> no display: starting a private X server/,
      /^==> starting the widget/, /^screenshot: /];
    const found = steps.map(at);
    assert.ok(found.every((i) => i >= 0), `every step is said:\n${out}`);
    assert.deepEqual([...found].sort((a, b) => a - b), found, `in order:\n${out}`);
    // The build's own progress, between the building step and the start.
    const build = lines.slice(found[1] + 1, found[2]);
    assert.ok(build.some((l) => /^ninja: no work to do\.$|^\[\d+\/\d+\] /.test(l)), `build output shown:\n${out}`);

    const shot = lines[found[4]].slice("screenshot: ".length);
    assert.deepEqual(readdirSync(env.TMPDIR), [relative(env.TMPDIR, shot)], "only the screenshot is left");
    assert.deepEqual([...readFileSync(shot).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47], "a PNG");
  } finally {
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
});
