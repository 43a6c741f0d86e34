// The real program with a state folder it cannot write: the saved position is still used, the
// file stays exactly as it was, nothing is said about it, and the program ends with status 0.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { cleanUp } from "../clean-up.mjs";
import { Desktop, waitFor } from "./harness.mjs";

// Read-only even for root: permission bits stop other users, the immutable flag stops root.
const root = process.getuid() === 0;
function lock(dir) {
  chmodSync(dir, 0o555);
  if (root) execFileSync("chattr", ["+i", dir]);
}
// Undoes whatever part of lock() was done; the permission bits come back even when the flag
// cannot be cleared.
function unlock(dir) {
  return cleanUp(root && (() => execFileSync("chattr", ["-i", dir])), () => chmodSync(dir, 0o755));
}

const saved = JSON.stringify({
  main: { width: 0, height: 0, x: 100, y: 80, prev_x: 0, prev_y: 0, maximized: false, visible: true, decorated: true, fullscreen: false },
});

describe("a state folder that cannot be written", () => {
  test("a read-only state folder: the position is restored, the file kept, exit status 0", async () => {
    const desk = await Desktop.start();
    const folder = join(desk.env.XDG_CONFIG_HOME, "com.zentick.desktop-clock");
    const file = join(folder, ".window-state.json");
    try {
      mkdirSync(folder, { recursive: true });
      writeFileSync(file, saved);
      lock(folder);
      const app = desk.launch("zentick");
      const id = await desk.findWindow();
      await waitFor("restored position", async () => {
        const g = await desk.geometry(id);
        return g.x === 100 && g.y === 80 ? g : undefined;
      });
      app.child.kill("SIGTERM");
      assert.equal((await app.exited).code, 0);
      assert.equal(readFileSync(file, "utf8"), saved);
      assert.deepEqual(readdirSync(folder), [".window-state.json"]);
      assert.ok(!app.stderr.includes("window-state"), app.stderr);
    } finally {
      await cleanUp(existsSync(folder) && (() => unlock(folder)), () => desk.stop());
    }
  });

  test("a read-only configuration folder: nothing is created, exit status 0", async () => {
    const desk = await Desktop.start();
    const config = desk.env.XDG_CONFIG_HOME;
    try {
      lock(config);
      const app = desk.launch("zentick");
      await desk.findWindow();
      app.child.kill("SIGTERM");
      assert.equal((await app.exited).code, 0);
      assert.deepEqual(readdirSync(config), []);
    } finally {
      await cleanUp(() => unlock(config), () => desk.stop());
    }
  });
});
