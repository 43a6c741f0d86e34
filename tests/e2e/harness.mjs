// A private desktop for end-to-end tests: its own Xvfb display (chosen by the server), window
// manager, compositor, HOME and XDG folders. Ends only the processes it started, by pid.
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync, linkSync, statSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { connect } from "node:net";
import { stoppedOnThrow } from "../clean-up.mjs";

const run = promisify(execFile);
export const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

// Every file below `dir`, as sorted paths relative to it.
export function filesUnder(dir) {
  const out = [];
  const walk = (d) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, entry.name);
      if (entry.isDirectory()) walk(p);
      else out.push(relative(dir, p));
    }
  };
  walk(dir);
  return out.sort();
}
export const bin = (name) => join(root, "build", "linux", "bin", name);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

// X servers and their clients in network namespaces of their own. An X client reaches its server
// through the abstract socket "@/tmp/.X11-unix/X<n>" of its network namespace, else through the
// socket file /tmp/.X11-unix/X<n>, which all namespaces share. An X server started in another
// network namespace sees none of this namespace's abstract sockets, so `Xvfb -displayfd` there
// takes a display number that is in use here, replaces its socket file and deletes it when it
// ends: every client in a namespace of its own then loses its display. So a server in a network
// namespace of its own gets a private socket folder (`PRIVATE_X11`), and a client in one gets the
// socket file of its server pinned: a hard link to the socket taken when the server started,
// mounted over /tmp/.X11-unix for that client alone.
export const X11_DIR = "/tmp/.X11-unix";
export const PRIVATE_X11 = "private";

// The command line that runs `command` with `args` in network and mount namespaces of its own.
// `x11` is the folder to mount over /tmp/.X11-unix there (a Desktop's `x11`), or PRIVATE_X11 for a
// new empty one, for X servers started inside. Without root, a user namespace maps this user to
// root inside.
export function isolated(command, args = [], { x11 }) {
  const user = process.getuid() === 0 ? [] : ["--user", "--map-root-user"];
  const mount = x11 === PRIVATE_X11
    ? `mount -t tmpfs -o mode=1777 zentick-x11 ${X11_DIR}`
    : `mount --bind "$0" ${X11_DIR}`;
  // The mount namespace's propagation is private (unshare's default): nothing leaks out.
  const script = `mkdir -p -m 1777 ${X11_DIR} && ${mount} && exec "$@"`;
  return ["unshare", [...user, "--net", "--mount", "--", "sh", "-c", script, x11, command, ...args]];
}

// Pins the socket file of display `number` for isolated clients: a hard link to it in a new
// folder `dir`/x11, which `isolated` mounts over /tmp/.X11-unix. Gives {x11, socket, inode}.
export function pinDisplaySocket(number, dir) {
  const x11 = join(dir, "x11");
  mkdirSync(x11);
  const socket = join(X11_DIR, `X${number}`);
  const pinned = join(x11, `X${number}`);
  linkSync(socket, pinned);
  return { x11, socket, inode: statSync(pinned).ino };
}

// Runs a command to its end and gives {code, stdout, stderr}.
function runToEnd(command, args, env) {
  return new Promise((resolve) => {
    execFile(command, args, { env }, (error, stdout, stderr) => resolve({ code: error ? error.code ?? 1 : 0, stdout, stderr }));
  });
}

// Whether a client in a namespace of its own, through the pinned folder `x11`, reaches the server
// that `env`'s DISPLAY names here: it reads a mark that was just set on the server's root window.
async function pinnedReachesServer(x11, env) {
  const mark = `${process.pid}-${Date.now()}-${Math.random()}`;
  await run("xprop", ["-root", "-f", "ZENTICK_DISPLAY_MARK", "8s", "-set", "ZENTICK_DISPLAY_MARK", mark], { env });
  const seen = await runToEnd(...isolated("xprop", ["-root", "ZENTICK_DISPLAY_MARK"], { x11 }), env);
  return seen.stdout.includes(`"${mark}"`);
}

// Whether `path` is a stale socket file: there, with no server listening (once its server is
// gone, another server may rightly have made a file of the same name).
export function staleSocket(path) {
  if (!existsSync(path)) return Promise.resolve(false);
  return new Promise((resolve) => {
    const socket = connect(path);
    socket.once("connect", () => {
      socket.destroy();
      resolve(false);
    });
    socket.once("error", (error) => resolve(error.code === "ECONNREFUSED"));
  });
}

// Starts `argv` ([command, args]) with `env` and collects its stdout and stderr as lines
// (`lines`; `stderr` also whole), with `exited` settling on its end.
export function spawnApp(argv, env) {
  const child = spawn(...argv, { env, stdio: ["ignore", "pipe", "pipe"] });
  const app = { child, lines: [], stderr: "" };
  // WebKit echoes console messages on stderr; both streams are read as lines.
  for (const stream of [child.stdout, child.stderr]) {
    let partial = "";
    stream.on("data", (b) => {
      if (stream === child.stderr) app.stderr += b;
      partial += b;
      const parts = partial.split("\n");
      partial = parts.pop();
      app.lines.push(...parts);
    });
  }
  app.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return app;
}

// Xorg with the dummy driver: no input devices of the machine, no VT switch, room for a screen of
// several monitors.
const XORG_DUMMY_CONFIG = `Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
`;

// Why Xorg with the dummy driver cannot run here, or null when it can: it needs root and its
// packages (scripts/setup installs them).
export function xorgDummyMissing() {
  if (process.getuid() !== 0) return "Xorg with the dummy driver needs root";
  const driver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";
  const absent = [["Xorg", "/usr/lib/xorg/Xorg"], ["the dummy driver", driver]].filter(([, path]) => !existsSync(path)).map(([name]) => name);
  return absent.length ? `not installed: ${absent.join(", ")}` : null;
}

export class Desktop {
  // `openboxConfig`: the text of an rc.xml to run openbox with in place of the stock one.
  // `server`: "xvfb", or "xorg-dummy" for Xorg with the dummy driver, whose RandR outputs
  // DUMMY0 … DUMMY15 can be switched on and off while programs run (see xorgDummyMissing).
  static async start({ width = 1280, height = 800, rootColour = "#2e8b57", windowManager = true, openboxConfig, server = "xvfb" } = {}) {
    const d = new Desktop();
    d.dir = mkdtempSync(join(tmpdir(), "zentick-e2e-"));
    d.procs = [];
    // A step that fails after the X server started ends what has started: a desktop left running
    // would keep the test runner waiting.
    return stoppedOnThrow(d, async () => {
      let argv = ["Xvfb", "-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-noreset", "-nolisten", "tcp"];
      if (server === "xorg-dummy") {
        const config = join(d.dir, "xorg.conf");
        writeFileSync(config, XORG_DUMMY_CONFIG);
        argv = ["Xorg", "-displayfd", "3", "-config", config, "-logfile", join(d.dir, "xorg.log"), "-noreset", "-nolisten", "tcp",
          "-novtswitch", "-sharevts"];
      }
      const xvfb = spawn(argv[0], argv.slice(1), { stdio: ["ignore", "ignore", "ignore", "pipe"] });
      d.procs.push(xvfb);
      const number = await new Promise((resolve, reject) => {
        let text = "";
        xvfb.stdio[3].on("data", (b) => { text += b; if (text.includes("\n")) resolve(text.trim()); });
        xvfb.on("exit", () => reject(new Error(`${argv[0]} ended early`)));
      });
      d.display = `:${number}`;
      d.xvfb = xvfb;
      ({ x11: d.x11, socket: d.socket, inode: d.socketInode } = pinDisplaySocket(number, d.dir));
      d.env = {
        PATH: process.env.PATH,
        DISPLAY: d.display,
        HOME: join(d.dir, "home"),
        XDG_CONFIG_HOME: join(d.dir, "config"),
        XDG_DATA_HOME: join(d.dir, "data"),
        XDG_CACHE_HOME: join(d.dir, "cache"),
        XDG_RUNTIME_DIR: join(d.dir, "runtime"),
        // No session or system bus of the machine is used.
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(d.dir, "no-session-bus")}`,
        DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(d.dir, "no-system-bus")}`,
        NO_AT_BRIDGE: "1",
        LANG: "C.UTF-8",
      };
      for (const k of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]) {
        mkdirSync(d.env[k], { recursive: true, mode: 0o700 });
      }
      // Another server may have replaced the socket file between its start and the link.
      if (!(await pinnedReachesServer(d.x11, d.env))) {
        throw new Error(`the socket file of display ${d.display} was replaced by another X server as it started`);
      }
      if (server === "xorg-dummy") await run("xrandr", ["--output", "DUMMY0", "--mode", `${width}x${height}`], { env: d.env });
      await run("hsetroot", ["-solid", rootColour], { env: d.env });
      d.procs.push(spawn("xcompmgr", [], { env: d.env, stdio: "ignore" }));
      if (windowManager) {
        const config = [];
        if (openboxConfig !== undefined) {
          config.push("--config-file", join(d.dir, "openbox-rc.xml"));
          writeFileSync(config[1], openboxConfig);
        }
        d.procs.push(spawn("openbox", ["--sm-disable", ...config], { env: d.env, stdio: "ignore" }));
        await waitFor("openbox", async () => (await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env: d.env })).stdout.includes("window id"));
      }
    });
  }

  // Starts a program of the build on this desktop, in a network namespace of its own so that the
  // real program's time, location and weather requests never leave the machine (the X server is
  // still reached through its socket file). Its stdout and stderr lines are collected. `command`
  // runs a program from outside the build instead (found on PATH), with `args`. `isolate: false`
  // keeps the machine's network, for a probe whose only service settings are loopback servers of
  // the test.
  launch(name = "zentick", extraEnv = {}, { command = bin(name), args = [], isolate = true } = {}) {
    const argv = isolate ? isolated(command, args, { x11: this.x11 }) : [command, args];
    const app = spawnApp(argv, { ...this.env, ...extraEnv });
    this.procs.push(app.child);
    return app;
  }

  async x(cmd, args) {
    return (await run(cmd, args, { env: this.env })).stdout;
  }

  async findWindow(name = "Zentick", { timeout } = {}) {
    return waitFor(`window ${name}`, async () => {
      const out = await this.x("xdotool", ["search", "--onlyvisible", "--name", `^${name}$`]).catch(() => "");
      return out.trim().split("\n").filter(Boolean).pop();
    }, timeout ? { timeout } : undefined);
  }

  async geometry(id) {
    const out = await this.x("xwininfo", ["-id", id]);
    const num = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { x: num("Absolute upper-left X"), y: num("Absolute upper-left Y"), width: num("Width"), height: num("Height") };
  }

  // Real key presses (XTEST) into the focused window; GTK drops synthetic events.
  async key(id, key) {
    await this.x("xdotool", ["windowactivate", "--sync", id]).catch(() => {});
    await this.x("xdotool", ["windowfocus", "--sync", id]).catch(() => {});
    await this.x("xdotool", ["key", key]);
  }

  async netWmState(id) {
    const out = await this.x("xprop", ["-id", id, "_NET_WM_STATE"]);
    return out.includes("=") ? out.split("=")[1].split(",").map((s) => s.trim()) : [];
  }

  // The structure and property events of one window from now on, as xev names them in order
  // ("UnmapNotify", "MapNotify", "PropertyNotify" ...): `names()` lists them; `stop()` ends xev.
  // Unlike a property read, every event is kept, however fast one follows another.
  async windowEvents(id) {
    const xev = spawn("xev", ["-id", id, "-event", "structure", "-event", "property"],
      { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.procs.push(xev);
    let text = "";
    xev.stdout.on("data", (b) => { text += b; });
    // xev prints nothing before the first event: a property change of the test's own shows that
    // it is listening.
    await waitFor("xev listening", async () => {
      await this.x("xprop", ["-id", id, "-f", "ZENTICK_TEST_MARK", "8s", "-set", "ZENTICK_TEST_MARK", "1"]);
      return text.includes("(ZENTICK_TEST_MARK)");
    }, { timeout: 5000 });
    const mark = text.length;
    return {
      names: () => [...text.slice(mark).matchAll(/^(\w+) event,/gm)].map((m) => m[1]),
      stop: () => xev.kill("SIGTERM"),
    };
  }

  // Mapped, in the normal (not iconic) state and not hidden.
  async shownNormally(id) {
    const map = (await this.x("xwininfo", ["-id", id])).match(/Map State: (\w+)/)[1];
    const wmState = (await this.x("xprop", ["-id", id, "WM_STATE"])).match(/window state: (\w+)/)?.[1];
    return map === "IsViewable" && wmState === "Normal" && !(await this.netWmState(id)).includes("_NET_WM_STATE_HIDDEN");
  }

  async screenshot(path) {
    await this.x("import", ["-window", "root", path]);
    return path;
  }

  // The colour of one pixel of the screen, as [r, g, b].
  async pixel(x, y) {
    const shot = join(this.dir, `px-${Date.now()}.png`);
    await this.screenshot(shot);
    const out = await this.x("convert", [shot, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"]);
    const m = out.match(/\((\d+),(\d+),(\d+)/);
    return m.slice(1, 4).map(Number);
  }

  stateFile() {
    const p = join(this.env.XDG_CONFIG_HOME, "com.zentick.desktop-clock", ".window-state.json");
    return existsSync(p) ? readFileSync(p, "utf8") : null;
  }

  writeState(text) {
    const p = join(this.env.XDG_CONFIG_HOME, "com.zentick.desktop-clock", ".window-state.json");
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, text);
  }

  // The socket file's inode when it is still this desktop's server's, else null.
  ownSocketInode() {
    try {
      const st = statSync(this.socket);
      return st.ino === this.socketInode ? st.ino : null;
    } catch {
      return null;
    }
  }

  async stop() {
    // Xvfb removes its socket file by name when it ends on SIGTERM: only while that file is still
    // its own, else it would remove another server's.
    await endProcesses(this.procs, (p) => (p === this.xvfb && this.ownSocketInode() ? "SIGTERM" : "SIGKILL"));
    // A server that did not end in time leaves its file: it goes only if it is still this one's.
    if (this.socket && this.ownSocketInode()) {
      try {
        unlinkSync(this.socket);
      } catch {}
    }
    await removeFolder(this.dir);
  }
}

// Ends the processes a test started, last started first: each with its signal (`signalFor`),
// then SIGKILL when it has not ended within 2 s.
export async function endProcesses(procs, signalFor = () => "SIGKILL") {
  for (const p of [...procs].reverse()) {
    if (p.exitCode === null && p.signalCode === null) {
      const gone = new Promise((resolve) => p.once("exit", resolve));
      const signal = signalFor(p);
      p.kill(signal);
      if (signal !== "SIGKILL" && !(await Promise.race([gone.then(() => true), sleep(2000)]))) p.kill("SIGKILL");
      await Promise.race([gone, sleep(2000)]);
    }
  }
}

// Removes a test's folder. WebKit's helper processes end just after their host and may still be
// writing caches, so a folder that will not go yet is tried again for a while.
export async function removeFolder(dir) {
  for (let attempt = 0; ; ++attempt) {
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
      return;
    } catch (error) {
      if (attempt >= 50) throw error;
      await sleep(200);
    }
  }
}

// Waits for a probe line "PROBE key value" and gives the value.
export async function probe(app, key, timeout = 15000) {
  const prefix = `PROBE ${key} `;
  return waitFor(`probe ${key}`, () => {
    const line = app.lines.find((l) => l.includes(prefix));
    return line ? line.slice(line.indexOf(prefix) + prefix.length) : undefined;
  }, { timeout });
}

// Starts the page probe with `env` (a script of the test's own in ZENTICK_PROBE_SCRIPT, a
// GDK_SCALE) and waits until its page has loaded and its window stands at its full width:
// the probe, its window and the window's geometry. `windowTimeout`: for a start known to be slow.
export async function startPageProbe(desk, env = {}, { windowTimeout } = {}) {
  const app = desk.launch("zentick_page_probe", env);
  const id = await desk.findWindow("Zentick", { timeout: windowTimeout });
  await probe(app, "page", 20000);
  const g = await waitFor("window placed", async () => {
    const w = await desk.geometry(id);
    return w.width === 460 * (Number(env.GDK_SCALE) || 1) ? w : undefined;
  });
  return { app, id, g };
}

// Colours within a small tolerance (the compositor may dither).
// The window-state file as the plug-in writes it, with one record for the main window.
export const stateFileText = (r) =>
  `{\n  "main": {\n    "width": ${r.width ?? 0},\n    "height": ${r.height ?? 0},\n` +
  `    "x": ${r.x},\n    "y": ${r.y},\n    "prev_x": ${r.prev_x ?? 0},\n    "prev_y": ${r.prev_y ?? 0},\n` +
  `    "maximized": false,\n    "visible": true,\n    "decorated": true,\n    "fullscreen": false\n  }\n}`;

export const near = (a, b, tol = 6) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
