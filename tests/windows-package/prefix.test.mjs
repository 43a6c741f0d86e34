// A private Wine prefix leaves nothing behind: its wineserver's socket folder (named in the prefix,
// under the prefix's temporary folder) and its display's socket file go when it stops.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { staleSocket } from "../e2e/harness.mjs";
import { WinePrefix } from "./wine.mjs";

const unsupported = process.arch !== "x64" && `Wine needs an x86-64 machine, this one is ${process.arch}`;

test("a stopped prefix leaves no wineserver folder and no display socket", { skip: unsupported }, async () => {
  const w = await WinePrefix.start();
  let serverDir;
  try {
    w.run("wine", ["cmd", "/c", "exit"]);
    serverDir = w.serverFolder();
    assert.ok(existsSync(serverDir), `the wineserver's folder ${serverDir} is there while it runs`);
  } finally {
    await w.stop();
  }
  assert.equal(existsSync(serverDir), false, `${serverDir} is gone`);
  assert.equal(await staleSocket(w.desk.socket), false, `no stale ${w.desk.socket}`);
});
