// A private Wayland session for end-to-end tests: a headless compositor (sway or weston) of its
// own, with its own runtime folder, HOME and XDG folders. sway refuses to run as root, so a root
// test runs it as an unprivileged user; the widget still runs as the test's user and reaches the
// compositor through the socket in the shared runtime folder. Ends only what it started, by pid.
import { spawn, execFile, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, chownSync, readdirSync, readFileSync, readlinkSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { stoppedOnThrow } from "../clean-up.mjs";
import { PRIVATE_X11, bin, endProcesses, isolated, pinDisplaySocket, removeFolder, sleep, spawnApp, waitFor } from "./harness.mjs";

const run = promisify(execFile);
export const WIDTH = 1280;
export const HEIGHT = 800;
const NOBODY = 65534;

const userName = () => userInfo().username;
const found = (program) => spawnSync("sh", ["-c", `command -v ${program}`]).status === 0;

// Why a compositor cannot run here, or null when it can: the suite then reports its tests as
// skipped.
export function missing(compositor) {
  const needs = compositor === "sway" ? ["sway", "swaymsg", "grim", "xhost"] : ["weston"];
  if (process.getuid() === 0 && compositor === "sway") needs.push("setpriv");
  const absent = needs.filter((p) => !found(p));
  return absent.length ? `not installed: ${absent.join(", ")}` : null;
}

export class WaylandSession {
  // `compositor`: "sway" or "weston"; `xwayland`: also start an X server for X11 clients.
  static async start({ compositor = "sway", xwayland = false, swayConfig = "" } = {}) {
    const s = new WaylandSession();
    s.compositor = compositor;
    s.dir = mkdtempSync(join(tmpdir(), "zentick-wl-"));
    chmodSync(s.dir, 0o755); // the compositor's user reads its config here
    s.procs = [];
    return stoppedOnThrow(s, async () => {
      s.runtime = join(s.dir, "runtime");
      mkdirSync(s.runtime, { mode: 0o700 });
      // Only sway refuses root. weston runs as the test's user: unprivileged, its XWayland could
      // not take over the stale X lock files that other users' X servers leave in /tmp.
      const asRoot = process.getuid() === 0 && compositor === "sway";
      if (asRoot) chownSync(s.runtime, NOBODY, NOBODY);
      const drop = asRoot ? ["setpriv", `--reuid=${NOBODY}`, `--regid=${NOBODY}`, "--clear-groups", "--"] : [];
      const base = { PATH: process.env.PATH, XDG_RUNTIME_DIR: s.runtime, HOME: s.runtime, LANG: "C.UTF-8" };
      s.displayFile = join(s.runtime, "x-display");
      let argv;
      let env = base;
      if (compositor === "sway") {
        const config = join(s.dir, "sway.conf");
        writeFileSync(config, [
          `output * mode ${WIDTH}x${HEIGHT} bg #2e8b57 solid_color`,
          "seat seat0 fallback true",
          `xwayland ${xwayland ? "enable" : "disable"}`,
          // sway's children learn the XWayland display; the session keeps it for the tests.
          // The test's user may use XWayland too; only then is its display given out.
          xwayland ? `exec sh -c 'xhost +si:localuser:${userName()} >/dev/null; echo "$DISPLAY" > ${s.displayFile}'` : "",
          swayConfig,
        ].join("\n") + "\n", { mode: 0o644 });
        argv = [...drop, "sway", "-c", config];
        env = { ...base, WLR_BACKENDS: "headless", WLR_LIBINPUT_NO_DEVICES: "1", WLR_RENDERER: "pixman" };
      } else {
        argv = [...drop, "weston", "--backend=headless-backend.so", "--use-pixman", `--width=${WIDTH}`, `--height=${HEIGHT}`,
          "--socket=wayland-zentick", "--idle-time=0", ...(xwayland ? ["--xwayland"] : [])];
      }
      s.log = "";
      const child = spawn(argv[0], argv.slice(1), { env, stdio: ["ignore", "pipe", "pipe"] });
      for (const stream of [child.stdout, child.stderr]) stream.on("data", (b) => { s.log += b; });
      s.procs.push(child);
      s.compositorProcess = child;
      const socket = await waitFor(`${compositor}'s socket`, () =>
        readdirSync(s.runtime).find((f) => /^wayland-[\w-]+$/.test(f)), { timeout: 20000 })
        .catch((error) => { throw new Error(`${error.message}\n${s.log}`); });
      s.env = {
        PATH: process.env.PATH,
        WAYLAND_DISPLAY: socket,
        HOME: join(s.dir, "home"),
        XDG_CONFIG_HOME: join(s.dir, "config"),
        XDG_DATA_HOME: join(s.dir, "data"),
        XDG_CACHE_HOME: join(s.dir, "cache"),
        XDG_RUNTIME_DIR: s.runtime,
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(s.dir, "no-session-bus")}`,
        DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(s.dir, "no-system-bus")}`,
        NO_AT_BRIDGE: "1",
        LANG: "C.UTF-8",
      };
      for (const k of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) mkdirSync(s.env[k], { recursive: true, mode: 0o700 });
      if (compositor === "sway") {
        s.env.SWAYSOCK = join(s.runtime, await waitFor("sway's IPC socket", () => readdirSync(s.runtime).find((f) => f.startsWith("sway-ipc."))));
        await waitFor("sway's output", async () => (await s.swaymsg(["-t", "get_outputs"])).includes(`"width": ${WIDTH}`));
      }
      if (xwayland) s.display = await s.xDisplay();
      // An isolated program reaches XWayland through its socket file, pinned as a desktop's is;
      // without XWayland it gets an empty socket folder.
      s.x11 = xwayland ? pinDisplaySocket(s.display.slice(1), s.dir).x11 : PRIVATE_X11;
    });
  }

  // The X display of XWayland, as the compositor tells its clients.
  async xDisplay() {
    if (this.compositor === "sway") {
      return waitFor("XWayland's display", () => existsSync(this.displayFile) && readFileSync(this.displayFile, "utf8").trim());
    }
    // weston starts XWayland at the first X client, on the display whose socket it holds.
    return waitFor("XWayland's display", () => {
      const pid = this.compositorProcess.pid;
      const inodes = new Set(readdirSync(`/proc/${pid}/fd`).map((fd) => {
        try { return readlinkSync(`/proc/${pid}/fd/${fd}`).match(/^socket:\[(\d+)\]$/)?.[1]; } catch { return undefined; }
      }).filter(Boolean));
      for (const line of readFileSync("/proc/net/unix", "utf8").split("\n").slice(1)) {
        const fields = line.trim().split(/\s+/);
        const number = fields[7]?.match(/^@?\/tmp\/\.X11-unix\/X(\d+)$/)?.[1];
        if (number && inodes.has(fields[6])) return `:${number}`;
      }
      return undefined;
    }, { timeout: 20000 });
  }

  async swaymsg(args) {
    return (await run("swaymsg", args, { env: this.env })).stdout;
  }

  // A program of the build (or `command` from PATH), in a network namespace of its own: the
  // compositor's socket is a file, so it is still reached, and XWayland's is pinned (harness.mjs).
  // Lines of stdout and stderr are kept.
  launch(name = "zentick_page_probe", extraEnv = {}, { command = bin(name), args = [] } = {}) {
    const app = spawnApp(isolated(command, args, { x11: this.x11 }), { ...this.env, ...extraEnv });
    this.procs.push(app.child);
    return app;
  }

  // A virtual pointer (zwlr_virtual_pointer_v1): `send("abs 10 20")`, "down", "up", "rel 5 0"...
  async pointer() {
    const child = spawn(bin("zentick_virtual_pointer"), [String(WIDTH), String(HEIGHT)],
      { env: this.env, stdio: ["pipe", "pipe", "inherit"] });
    this.procs.push(child);
    const answers = [];
    let waiting = null;
    let partial = "";
    child.stdout.on("data", (b) => {
      partial += b;
      const parts = partial.split("\n");
      partial = parts.pop();
      answers.push(...parts);
      if (waiting) waiting();
    });
    const next = async () => {
      while (!answers.length) {
        await Promise.race([new Promise((r) => { waiting = r; }), sleep(5000).then(() => { throw new Error("the virtual pointer does not answer"); })]);
      }
      return answers.shift();
    };
    const ready = await next();
    if (ready !== "ready") throw new Error(`virtual pointer: ${ready}`);
    return {
      send: async (command) => {
        child.stdin.write(`${command}\n`);
        const answer = await next();
        if (answer !== "ok") throw new Error(`virtual pointer ${command}: ${answer}`);
      },
      close: () => child.stdin.end(),
    };
  }

  async screenshot(path) {
    await run("grim", [path], { env: this.env });
    return path;
  }

  // The colours of points of one screenshot, as [r, g, b] each.
  async pixels(points) {
    const shot = await this.screenshot(join(this.dir, `shot-${Date.now()}.png`));
    const out = [];
    for (const [x, y] of points) {
      const text = (await run("convert", [shot, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"])).stdout;
      out.push(text.match(/\((\d+),(\d+),(\d+)/).slice(1, 4).map(Number));
    }
    return out;
  }

  // The colours of `points` on the first screenshot where `ok(colours)` holds, else those of the
  // last one taken when `timeout` ms have passed: the screen shows a change some frames after the
  // compositor took it (sway's tree tells its layout at once, a surface's new margins wait for its
  // next commit), later still on a loaded machine. The caller's assertions judge the colours.
  async pixelsWhen(points, ok, { timeout = 20000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const colours = await this.pixels(points);
      if (ok(colours) || Date.now() > end) return colours;
      await sleep(100);
    }
  }

  stateFile() {
    const p = join(this.env.XDG_CONFIG_HOME, "com.zentick.desktop-clock", ".window-state.json");
    return existsSync(p) ? readFileSync(p, "utf8") : null;
  }

  writeState(text) {
    const p = join(this.env.XDG_CONFIG_HOME, "com.zentick.desktop-clock");
    mkdirSync(p, { recursive: true });
    writeFileSync(join(p, ".window-state.json"), text);
  }

  async stop() {
    await endProcesses(this.procs);
    await removeFolder(this.dir);
  }
}

// The layer-shell requests a client made, from its WAYLAND_DEBUG=1 lines: each as
// { request, args } in order ("get_layer_surface", "set_layer", "set_margin" ...). An object is
// "interface@id" up to libwayland 1.22 (Debian 12), "interface#id" from 1.23 (Debian 13).
export function layerRequests(app) {
  const out = [];
  for (const line of app.lines) {
    const m = line.match(/-> zwlr_layer_(?:shell|surface)_v1[@#]\d+\.(\w+)\((.*)\)$/);
    if (m) out.push({ request: m[1], args: m[2] });
  }
  return out;
}
