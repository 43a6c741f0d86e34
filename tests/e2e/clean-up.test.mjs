// The tests' clean-up runs to its end whatever throws before it: the fault that kept the e2e suite
// waiting for ever when `chattr` was missing (its error in a `finally` skipped the desktop's stop).
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { cleanUp, stoppedOnThrow } from "../clean-up.mjs";
import { Desktop } from "./harness.mjs";

const fails = (message) => () => { throw new Error(message); };
const failsLater = (message) => async () => { await null; throw new Error(message); };

describe("cleanUp", () => {
  const cases = [
    { name: "nothing fails", steps: ["ok", "ok"], error: null },
    { name: "the first step throws", steps: ["throw a", "ok"], error: "a" },
    { name: "a step rejects", steps: ["ok", "reject b", "ok"], error: "b" },
    { name: "two steps fail", steps: ["throw a", "reject b", "ok"], error: /2 clean-up steps failed: a; b/ },
    { name: "a step that does not apply", steps: [null, "ok", undefined, "throw c"], error: "c" },
  ];
  for (const c of cases) {
    test(`every step runs: ${c.name}`, async () => {
      const ran = [];
      const steps = c.steps.map((s, i) => {
        if (!s) return s;
        const [kind, message] = s.split(" ");
        const step = kind === "throw" ? fails(message) : kind === "reject" ? failsLater(message) : () => {};
        return async () => { ran.push(i); await step(); };
      });
      const done = cleanUp(...steps);
      if (c.error === null) await done;
      else await assert.rejects(done, typeof c.error === "string" ? { message: c.error } : { message: c.error });
      assert.deepEqual(ran, c.steps.flatMap((s, i) => (s ? [i] : [])));
    });
  }

  test("a missing program in one step still lets the desktop's stop run", async () => {
    const desk = await Desktop.start({ windowManager: false });
    await assert.rejects(
      cleanUp(() => execFileSync("zentick-no-such-program", []), () => desk.stop()),
      { code: "ENOENT" });
    assert.ok(desk.procs.every((p) => p.exitCode !== null || p.signalCode !== null), "every process of the desktop ended");
    assert.equal(existsSync(desk.dir), false, "its folder is gone");
  });
});

describe("stoppedOnThrow", () => {
  const cases = [
    { name: "a build that succeeds", build: () => {}, stop: () => {}, error: null, stopped: false },
    { name: "a build that throws", build: fails("build"), stop: () => {}, error: "build", stopped: true },
    { name: "a build that rejects", build: failsLater("build"), stop: () => {}, error: "build", stopped: true },
    { name: "a build and a stop that throw", build: fails("build"), stop: fails("stop"), error: /2 clean-up steps failed: build; stop/, stopped: true },
  ];
  for (const c of cases) {
    test(`the owner is stopped when its build fails: ${c.name}`, async () => {
      let stopped = false;
      const owner = { stop: async () => { stopped = true; await c.stop(); } };
      const done = stoppedOnThrow(owner, c.build);
      if (c.error === null) assert.equal(await done, owner);
      else await assert.rejects(done, { message: c.error });
      assert.equal(stopped, c.stopped);
    });
  }
});
