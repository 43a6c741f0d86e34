// A private Wine prefix on a private display, for running the Windows installer and program.
// Nothing of the machine's own Wine set-up, HOME or menus is touched; every process started here
// is ended by pid, and the prefix's wineserver by its prefix.
import { spawn, spawnSync } from "node:child_process";
import { appendFileSync, closeSync, fstatSync, mkdirSync, openSync, readSync, readFileSync, statSync, writeSync } from "node:fs";
import { dirname, isAbsolute, join } from "node:path";
import { fileURLToPath } from "node:url";
import { stoppedOnThrow } from "../clean-up.mjs";
import { Desktop, isolated, sleep } from "../e2e/harness.mjs";

// Wine's errors always go to the log (with the traces that a test asks for on top): a failing
// test shows them.
export const WINE_ERRORS = "-all,err+all";
const END_WINESERVER = join(dirname(fileURLToPath(import.meta.url)), "end-wineserver");

export class WinePrefix {
  static async start() {
    const w = new WinePrefix();
    w.desk = await Desktop.start();
    w.prefix = join(w.desk.dir, "prefix");
    // A step that fails ends the prefix's wineserver and the desktop: left running, they would
    // keep the test runner waiting.
    return stoppedOnThrow(w, () => w.build());
  }

  build() {
    const w = this;
    mkdirSync(w.prefix);
    // What every Wine process of the prefix writes on stderr, in order, with the command lines.
    w.log = join(w.desk.dir, "wine.log");
    w.env = {
      ...w.desk.env,
      WINEPREFIX: w.prefix,
      // The wineserver's socket folder goes where the user's temporary files go, as for any
      // Wine the user runs: TMPDIR when the user has one, else Wine's own default, the same
      // folder as os.tmpdir(). Not set where the user has none: Wine 10 (Debian 13) aborts in
      // wineboot ("free(): invalid pointer") whenever TMPDIR is set, whatever it names.
      ...(process.env.TMPDIR ? { TMPDIR: process.env.TMPDIR } : {}),
      WINEDEBUG: WINE_ERRORS,
      // No .NET or Gecko prompts; no menu entries or browser on the machine from the shortcut or a link.
      WINEDLLOVERRIDES: "mscoree,mshtml=;winemenubuilder.exe,winebrowser.exe=d",
    };
    w.run("wineboot", ["-i"]);
    w.wait();
    w.user = w.cmd("echo %USERNAME%");
    w.localAppData = w.cmd("echo %LOCALAPPDATA%");
    w.appData = w.cmd("echo %APPDATA%");
  }

  // Runs a command to its end; with `check`, a non-zero status throws with its output. The output
  // goes through files: a wineserver started by the command inherits them and outlives it, and
  // with pipes this would wait for the server too. Its stderr is the log's part from its start:
  // what processes that it left behind write later goes on in the log.
  run(command, args, { check = true, env = {} } = {}) {
    const out = join(this.desk.dir, "run.out");
    const fds = [openSync(out, "w"), openSync(this.log, "a")];
    let r;
    try {
      writeSync(fds[1], `\n$ ${command} ${args.join(" ")}\n`);
      const from = fstatSync(fds[1]).size;
      r = spawnSync(command, args, { env: { ...this.env, ...env }, stdio: ["ignore", ...fds], timeout: 120000 });
      writeSync(fds[1], `[status ${r.status} ${r.signal ?? ""}]\n`);
      r.stderr = this.logFrom(from).replace(/\[status [^\]]*\]\n$/, "");
    } finally {
      fds.forEach((fd) => closeSync(fd));
    }
    r.stdout = readFileSync(out, "utf8");
    if (check && r.status !== 0) {
      throw new Error(`${command} ${args.join(" ")}: status ${r.status} ${r.signal ?? ""}\n${r.stdout}\n${r.stderr}`);
    }
    return r;
  }

  // The log from byte `from` on.
  logFrom(from) {
    const fd = openSync(this.log, "r");
    try {
      const size = fstatSync(fd).size;
      const b = Buffer.alloc(Math.max(0, size - from));
      readSync(fd, b, 0, b.length, from);
      return b.toString("utf8");
    } finally {
      closeSync(fd);
    }
  }

  logSize() {
    try {
      return statSync(this.log).size;
    } catch {
      return 0;
    }
  }

  // Runs `fn`; when it fails, its error also shows Wine's errors from the log since it began
  // (the last lines, traces left out).
  async explain(fn) {
    const from = this.logSize();
    try {
      return await fn();
    } catch (error) {
      const lines = this.logFrom(from).split("\n").filter((l) => l && !/:trace:/.test(l));
      const tail = lines.slice(-80).join("\n");
      if (error instanceof Error) error.message += `\n--- Wine's log since this began (${lines.length} lines, traces left out; the last 80):\n${tail}`;
      throw error;
    }
  }

  // Waits until every process of the prefix has ended (an uninstaller goes on in a copy of itself).
  wait() {
    this.run("wineserver", ["-w"]);
  }

  cmd(line) {
    return this.run("wine", ["cmd", "/c", line]).stdout.trim();
  }

  // The Linux path of a Windows path on drive C.
  unix(windowsPath) {
    const m = /^C:\\(.*)$/i.exec(windowsPath);
    if (!m) throw new Error(`not on drive C: ${windowsPath}`);
    return join(this.prefix, "drive_c", ...m[1].split("\\").filter(Boolean));
  }

  // The values of one key as {name: {type, data}}, or null when the key does not exist.
  regValues(key) {
    const r = this.run("wine", ["reg", "query", key], { check: false });
    if (r.status !== 0) return null;
    const values = {};
    let inKey = false;
    for (const line of r.stdout.split(/\r?\n/)) {
      if (/^HKEY_/.test(line)) inKey = line.trim().toLowerCase() === expandRoot(key).toLowerCase();
      const m = inKey && /^ {4}(.*?) {4}(REG_\w+) {4}(.*)$/.exec(line);
      if (m) values[m[1]] = { type: m[2], data: m[3] };
    }
    return values;
  }

  regAdd(key, name, type, data) {
    this.run("wine", ["reg", "add", key, "/v", name, "/t", type, "/d", data, "/f"]);
  }

  regDeleteKey(key) {
    this.run("wine", ["reg", "delete", key, "/f"], { check: false });
  }

  // Starts a Windows program and gives {child, stdout, stderr, exited}. With `isolate` (for the
  // widget itself, which may ask time and location services) it runs in a network namespace of
  // its own where this machine allows one.
  spawn(program, args = [], env = {}, { isolate = false, stdin = "ignore" } = {}) {
    // Isolated, it still reaches this prefix's display through the desktop's pinned socket.
    const argv = isolate && process.getuid() === 0 ? isolated("wine", [program, ...args], { x11: this.desk.x11 }) : ["wine", [program, ...args]];
    const child = spawn(...argv, { env: { ...this.env, ...env }, stdio: [stdin, "pipe", "pipe"] });
    this.desk.procs.push(child);
    const p = { child, stdout: "", stderr: "" };
    appendFileSync(this.log, `\n$ wine ${program} ${args.join(" ")} (pid ${child.pid})\n`);
    child.stdout.on("data", (b) => (p.stdout += b));
    child.stderr.on("data", (b) => {
      p.stderr += b;
      appendFileSync(this.log, b);
    });
    p.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    return p;
  }

  // Shown X windows whose title matches the regular expression `pattern`.
  windows(pattern) {
    const r = spawnSync("xdotool", ["search", "--onlyvisible", "--name", pattern], { env: this.env, encoding: "utf8" });
    return r.stdout.split("\n").filter(Boolean);
  }

  // Waits for a window titled `pattern` (or for the program to end): its ids, or [] if none came.
  // `meanwhile` runs at each look.
  async waitWindow(p, pattern, limit = 60000, meanwhile = () => {}) {
    const end = Date.now() + limit;
    for (;;) {
      const ids = this.windows(pattern);
      if (ids.length || p.child.exitCode !== null || p.child.signalCode !== null || Date.now() > end) return ids;
      meanwhile();
      await sleep(250);
    }
  }

  // Waits until every process of the prefix has ended, answering with `key` any message box
  // titled `box` on the way (from a program that this code did not start itself).
  async settle(box, key = "Return", limit = 60000) {
    const server = spawn("wineserver", ["-w"], { env: this.env, stdio: "ignore" });
    this.desk.procs.push(server);
    const gone = new Promise((resolve) => server.on("exit", resolve));
    const end = Date.now() + limit;
    while (!(await Promise.race([gone.then(() => true), sleep(250).then(() => false)]))) {
      for (const id of this.windows(box)) {
        spawnSync("xdotool", ["windowactivate", "--sync", id, "key", key], { env: this.env });
      }
      if (Date.now() > end) throw new Error(`the prefix's programs did not end (box ${box})`);
    }
  }

  // Waits until the started program's stderr (which programs it starts share) has matched
  // `pattern` `count` times.
  async waitOutput(p, pattern, count = 1, limit = 60000) {
    const end = Date.now() + limit;
    const g = new RegExp(pattern.source, "g");
    while ((p.stderr.match(g) ?? []).length < count) {
      if (Date.now() > end) {
        const tail = p.stderr.split("\n").filter((l) => !/:trace:/.test(l)).slice(-20).join("\n");
        throw new Error(`no ${pattern} (${count}) in the program's output; its end, traces left out:\n${tail}`);
      }
      await sleep(100);
    }
  }

  // Presses `key` once in the shown window titled `pattern`, waiting for it to be shown first.
  // The key waits in the program's input queue until the page being set up is ready for it.
  async press(pattern, key, limit = 60000) {
    const end = Date.now() + limit;
    for (;;) {
      const [id] = this.windows(pattern);
      if (id) {
        spawnSync("xdotool", ["windowactivate", "--sync", id, "key", key], { env: this.env });
        return;
      }
      if (Date.now() > end) throw new Error(`no window ${pattern} to press ${key} in`);
      await sleep(100);
    }
  }

  // Presses `key` in the shown window titled `pattern` until `done()` holds, once more each
  // `patience` ms while it does not. Only for a key that does nothing once it has done its work
  // (a button's mnemonic that the next page lacks): a key lost on the way (one sent while Wine
  // was still activating the window) is sent again, and a late one does no harm.
  async pressUntil(pattern, key, done, { patience = 3000, limit = 60000 } = {}) {
    const end = Date.now() + limit;
    let last = 0;
    while (!done()) {
      if (Date.now() > end) throw new Error(`${key} in ${pattern}: the wizard did not go on`);
      const [id] = Date.now() - last >= patience ? this.windows(pattern) : [];
      if (id) {
        spawnSync("xdotool", ["windowactivate", "--sync", id, "key", key], { env: this.env });
        last = Date.now();
      }
      await sleep(100);
    }
  }

  // Ends every process of the prefix: after a failure, so that the next test starts clean.
  reset() {
    spawnSync("wineserver", ["-k"], { env: this.env });
    this.wait();
  }

  // Ends a started program if it still runs, and waits for the rest of the prefix as settle does.
  async kill(p, box = "^Zentick$") {
    if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill("SIGKILL");
    await p.exited;
    await this.settle(box);
  }

  // The folder of the prefix's wineserver, as Debian's Wine chooses it (and end-wineserver finds
  // it): a wine-XXXXXX folder under the prefix's TMPDIR, named in the prefix's file "wineserver";
  // or, where the user has a runtime folder /run/user/<uid>, server-<device>-<inode of the prefix>
  // in its "wine" folder.
  serverFolder() {
    let name;
    try {
      name = readFileSync(join(this.prefix, "wineserver"), "utf8").trim();
    } catch {
      const { dev, ino } = statSync(this.prefix);
      return join("/run/user", String(process.getuid()), "wine", `server-${dev.toString(16)}-${ino.toString(16)}`);
    }
    return isAbsolute(name) ? name : join(this.env.TMPDIR || "/tmp", name);
  }

  // Ends the prefix's wineserver and removes its socket folder, then the desktop.
  async stop() {
    spawnSync(END_WINESERVER, [this.prefix], { env: this.env, stdio: "ignore" });
    await this.desk.stop();
  }
}

function expandRoot(key) {
  return key.replace(/^HKCU\\/i, "HKEY_CURRENT_USER\\").replace(/^HKLM\\/i, "HKEY_LOCAL_MACHINE\\");
}

// Waits for a started program to end, at most `limit` ms (a guard against a hang, not a timing
// check). A message box in the way is answered with `key`.
export async function finish(w, p, { limit = 60000, box = null, key = "Return" } = {}) {
  const end = Date.now() + limit;
  let answered = 0;
  for (;;) {
    const done = await Promise.race([p.exited, sleep(250).then(() => null)]);
    if (done) return { ...done, answered };
    if (box) {
      for (const id of w.windows(box)) {
        spawnSync("xdotool", ["windowactivate", "--sync", id, "key", "--clearmodifiers", key], { env: w.env });
        answered += 1;
      }
    }
    if (Date.now() > end) {
      p.child.kill("SIGKILL");
      await p.exited;
      return { code: null, signal: "SIGKILL", answered, timedOut: true };
    }
  }
}

// The command lines of the processes a program started, from Wine's process trace on its stderr
// (run it with WINEDEBUG=-all,trace+process).
export function startedCommands(stderr) {
  return [...stderr.matchAll(/:CreateProcessInternalW app .* cmdline L"(.*)"\r?$/gm)].map((m) =>
    m[1].replace(/\\(.)/g, "$1"));
}

// The parts of a shell link (.lnk) that say what it starts: the target's local path, the working
// folder, the arguments and the icon's file and index.
export function readShellLink(path) {
  const b = readFileSync(path);
  if (b.readUInt32LE(0) !== 0x4c) throw new Error(`${path}: not a shell link`);
  const flags = b.readUInt32LE(0x14);
  const link = { iconIndex: b.readInt32LE(0x38) };
  let at = 0x4c;
  if (flags & 0x1) at += 2 + b.readUInt16LE(at); // the target's item list
  if (flags & 0x2) {
    const size = b.readUInt32LE(at);
    const local = b.readUInt32LE(at + 16);
    if (local) link.target = b.toString("latin1", at + local, b.indexOf(0, at + local));
    at += size;
  }
  const unicode = flags & 0x80;
  const text = () => {
    const count = b.readUInt16LE(at);
    const bytes = unicode ? count * 2 : count;
    // Some writers count the terminating NUL.
    const s = b.toString(unicode ? "utf16le" : "latin1", at + 2, at + 2 + bytes).replace(/\0+$/, "");
    at += 2 + bytes;
    return s;
  };
  for (const [bit, name] of [[0x4, "name"], [0x8, "relativePath"], [0x10, "workingDir"], [0x20, "arguments"], [0x40, "iconLocation"]]) {
    if (flags & bit) link[name] = text();
  }
  return link;
}
