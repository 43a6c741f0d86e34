// X servers and clients in network namespaces of their own: another namespace's server that takes
// the same display number neither takes a desktop's display away from its isolated programs nor,
// when started through the harness, touches the shared socket folder at all.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { statSync } from "node:fs";
import { cleanUp } from "../clean-up.mjs";
import { Desktop, PRIVATE_X11, isolated, sleep, staleSocket, waitFor } from "./harness.mjs";

const MARK = "ZENTICK_ISOLATION_MARK";

// An X server on display `number`, started in namespaces of its own by `inNamespaces`; resolves
// once it is up (it names its display on fd 3 when ready).
async function startServer(inNamespaces, number) {
  const [command, args] = inNamespaces("Xvfb", [`:${number}`, "-displayfd", "3", "-nolisten", "tcp", "-noreset"]);
  const server = spawn(command, args, { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  await new Promise((resolve, reject) => {
    server.stdio[3].on("data", resolve);
    server.on("exit", (code) => reject(new Error(`the other X server ended: ${code}`)));
  });
  server.removeAllListeners("exit");
  return server;
}
async function end(server) {
  if (server.exitCode !== null || server.signalCode !== null) return;
  const gone = new Promise((resolve) => server.once("exit", resolve));
  server.kill("SIGTERM");
  await gone;
}

// What an isolated program of the desktop reads from its display's root window (the mark that the
// desktop set there through its own namespace), or an error text.
async function markSeenInside(desk) {
  const app = desk.launch("xprop", {}, { command: "xprop", args: ["-root", MARK] });
  const { code } = await app.exited;
  return code === 0 ? /"(.*)"/.exec(app.lines.join("\n"))?.[1] : `xprop: status ${code}: ${app.stderr.trim()}`;
}

// Each case: how the other server is started (by an outsider, with only a network namespace of
// its own; or by the harness), and whether the shared socket file stays untouched meanwhile.
const cases = [
  {
    name: "an outsider's server in a bare network namespace",
    argv: (command, args) => ["unshare", [...(process.getuid() === 0 ? [] : ["--user", "--map-root-user"]), "--net", "--", command, ...args]],
    fileKept: false,
  },
  { name: "a server started through the harness", argv: (command, args) => isolated(command, args, { x11: PRIVATE_X11 }), fileKept: true },
];

describe("a desktop's isolated programs", () => {
  test("keep their display while another network namespace's server takes its number and ends", async () => {
    for (const c of cases) {
      const desk = await Desktop.start({ windowManager: false });
      let other;
      try {
        const mark = `desk-${process.pid}-${Date.now()}`;
        await desk.x("xprop", ["-root", "-f", MARK, "8s", "-set", MARK, mark]);
        const inode = statSync(desk.socket).ino;
        other = await startServer(c.argv, desk.display.slice(1));
        const fileKeptAt = () => {
          try {
            return statSync(desk.socket).ino === inode;
          } catch {
            return false;
          }
        };
        // The outsider's server replaces the file as it starts: give it the time to.
        if (!c.fileKept) await waitFor("the other server's socket file", () => !fileKeptAt(), { timeout: 5000 }).catch(() => {});
        assert.equal(fileKeptAt(), c.fileKept, `${c.name}: the shared socket file is untouched while it runs`);
        assert.equal(await markSeenInside(desk), mark, `${c.name}: while the other server runs`);
        await end(other);
        await sleep(100);
        assert.equal(await markSeenInside(desk), mark, `${c.name}: after the other server ended`);
      } finally {
        await cleanUp(other && (() => end(other)), () => desk.stop());
      }
    }
  });
});

describe("a desktop", () => {
  test("leaves no socket file behind, and keeps another server's that took its name", async () => {
    const ended = await Desktop.start({ windowManager: false });
    await ended.stop();
    assert.equal(await staleSocket(ended.socket), false, `no stale ${ended.socket}`);

    // Its display number taken over by an outsider's server, whose file must stay.
    const desk = await Desktop.start({ windowManager: false });
    let other;
    try {
      other = await startServer(cases[0].argv, desk.display.slice(1));
      await waitFor("the other server's socket file", () => statSync(desk.socket).ino !== desk.socketInode, { timeout: 5000 });
      const theirs = statSync(desk.socket).ino;
      await desk.stop();
      assert.equal(statSync(desk.socket).ino, theirs, "the other server's socket file stays");
    } finally {
      // Stopping again is harmless: the other server's file is not this desktop's to remove.
      await cleanUp(other && (() => end(other)), () => desk.stop());
    }
  });
});
