// The Windows installer, uninstaller and zip as a Windows user meets them, under Wine in a private
// prefix: built once by `scripts/package windows`, installed silently, run, upgraded, removed.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative, resolve } from "node:path";
import { filesUnder, root, sleep } from "../e2e/harness.mjs";
import { WINE_ERRORS, WinePrefix, finish, readShellLink, startedCommands } from "./wine.mjs";
import { cleanUp } from "../clean-up.mjs";

const VERSION = readFileSync(join(root, "CMakeLists.txt"), "utf8").match(/project\(zentick VERSION (\S+)/)[1];
const OLDER_VERSION = "1.0.1";
const APP_ID = "com.zentick.desktop-clock";
const UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentick";
const RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const APPROVED = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const APPROVED_DATA = "020000000000000000000000";
// Today's build stops before its web view with the first text; one with the web view stops there
// when Wine (which has no WebView2 Runtime) cannot create it, with the second.
const NO_WEB_VIEW = /this build has no web view|WebView2 Runtime/;
const NO_WEB_VIEW_STATUS = 101;
// The installer's windows by their titles.
const RUNTIME_BOX = "^Microsoft Edge WebView2 Runtime$";
const WIZARD = "^Zentick Setup"; // NSIS ends the caption with a space

// The program's folder as the zip and the installer lay it out, and where each shipped copy
// comes from.
const SDK = process.env.ZENTICK_WEBVIEW2_ROOT ?? join(root, "build", "deps", "webview2");
const SHIPPED = [
  ["WebView2Loader.dll", join(SDK, "build/native/x64/WebView2Loader.dll")],
  ["licences/WebView2-SDK-LICENSE.txt", join(SDK, "LICENSE.txt")],
  ["licences/WebView2-SDK-NOTICE.txt", join(SDK, "NOTICE.txt")],
  ["licences/JetBrainsMono-OFL.txt", "node_modules/@fontsource/jetbrains-mono/LICENSE"],
  ["licences/DSEG-OFL.txt", "node_modules/dseg/DSEG-LICENSE.txt"],
  ["licences/lunar-javascript-MIT.txt", "node_modules/lunar-javascript/LICENSE"],
];
const PROGRAM_FILES = ["zentick.exe", ...SHIPPED.map(([f]) => f)].sort();

// The machine type of a PE file, and whether it still carries a COFF symbol table.
function peHeader(path) {
  const b = readFileSync(path);
  assert.equal(b.toString("latin1", 0, 2), "MZ", path);
  const pe = b.readUInt32LE(0x3c);
  assert.equal(b.toString("latin1", pe, pe + 4), "PE\0\0", path);
  return { machine: b.readUInt16LE(pe + 4), symbols: b.readUInt32LE(pe + 16) };
}
const AMD64 = 0x8664;

// Wine runs Windows x86-64 programs only on an x86-64 machine (scripts/test.d/windows-package
// skips the whole suite elsewhere; this keeps a direct `node --test` honest too).
const unsupported = process.arch !== "x64" && `Wine needs an x86-64 machine, this one is ${process.arch}`;

let work, setup, zip, olderSetup, unzipped, w;
// A test whose failure also shows Wine's log of its own run.
const wineTest = (name, fn) => test(name, () => w.explain(fn));

before(async () => {
  if (unsupported) return;
  const built = spawnSync(join(root, "scripts", "package"), ["windows"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  assert.equal(built.status, 0, `scripts/package windows failed:\n${built.stdout}\n${built.stderr}`);
  [setup, zip] = built.stdout.trim().split("\n").slice(-2).map((p) => join(root, p));
  work = mkdtempSync(join(tmpdir(), "zentick-windows-package-"));
  unzipped = join(work, "zip");
  execFileSync("unzip", ["-q", zip, "-d", unzipped]);
  // An older release, as far as an installer can tell: the same files under an older version.
  const older = join(work, "older");
  execFileSync("cpack", ["-G", "NSIS", "-D", `CPACK_PACKAGE_VERSION=${OLDER_VERSION}`, "-B", older],
    { cwd: join(root, "build", "windows-package"), stdio: "ignore" });
  olderSetup = join(older, `zentick-${OLDER_VERSION}-win64-setup.exe`);
  w = await WinePrefix.start();
});
after(() => cleanUp(w && (() => w.stop()), work && (() => rmSync(work, { recursive: true, force: true }))));

const defaultDir = () => `${w.localAppData}\\Programs\\Zentick`;
const startMenu = () => w.unix(`${w.appData}\\Microsoft\\Windows\\Start Menu\\Programs`);
const shortcuts = () => readdirSync(startMenu()).filter((n) => /zentick/i.test(n));
const runData = (dir) => `"${dir}\\zentick.exe" `;

const TRACE_PROCESSES = { WINEDEBUG: `${WINE_ERRORS},trace+process` };
// Gives the command lines that the installer started.
function install(installer = setup, dir = null) {
  const r = w.run("wine", [installer, "/S", ...(dir ? [`/D=${dir}`] : [])], { env: TRACE_PROCESSES });
  w.wait();
  return startedCommands(r.stderr);
}
const startsProgramIn = (commands, dir) =>
  commands.some((c) => c.toLowerCase().includes(`${dir}\\zentick.exe`.toLowerCase()));
function uninstall(dir = defaultDir()) {
  w.run("wine", [`${dir}\\Uninstall.exe`, "/S"]);
  w.wait(); // the uninstaller finishes in a copy of itself
}

// Start-at-login values as the program's switch writes them, beside another program's values.
function seedStartAtLogin(hive, run, approved) {
  w.regAdd(`${hive}\\${RUN}`, "Other", "REG_SZ", '"C:\\other\\other.exe" ');
  w.regAdd(`${hive}\\${APPROVED}`, "Other", "REG_BINARY", APPROVED_DATA);
  if (run !== null) w.regAdd(`${hive}\\${RUN}`, "Zentick", "REG_SZ", run);
  if (approved) w.regAdd(`${hive}\\${APPROVED}`, "Zentick", "REG_BINARY", APPROVED_DATA);
}
function startAtLogin(hive) {
  const run = w.regValues(`${hive}\\${RUN}`) ?? {};
  const approved = w.regValues(`${hive}\\${APPROVED}`) ?? {};
  return { run: run.Zentick?.data ?? null, approved: approved.Zentick?.data ?? null, others: [run.Other?.data, approved.Other?.data] };
}

// The user's own files: the window position (roaming) and the web view's profile (local).
function seedUserData() {
  const files = {
    [join(w.unix(w.appData), APP_ID, ".window-state.json")]: '{"main":{"x":40,"y":60}}',
    [join(w.unix(w.localAppData), APP_ID, "EBWebView", "Default", "Local Storage", "leveldb", "000003.log")]: "countdowns",
  };
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(path, ".."), { recursive: true });
    writeFileSync(path, text);
  }
  return files;
}

function assertProgramFolder(dir) {
  const unix = w.unix(dir);
  assert.deepEqual(filesUnder(unix), [...PROGRAM_FILES, "Uninstall.exe"].sort());
  for (const file of PROGRAM_FILES) {
    assert.ok(readFileSync(join(unix, file)).equals(readFileSync(join(unzipped, "Zentick", file))), file);
  }
}

function assertShortcutTo(dir) {
  assert.deepEqual(shortcuts(), ["Zentick.lnk"]);
  const link = readShellLink(join(startMenu(), "Zentick.lnk"));
  const program = `${dir}\\zentick.exe`;
  assert.equal(link.target?.toLowerCase(), program.toLowerCase(), "target");
  assert.equal(link.workingDir?.toLowerCase(), dir.toLowerCase(), "working folder");
  assert.equal(link.iconLocation?.toLowerCase(), program.toLowerCase(), "icon file");
  assert.equal(link.iconIndex, 0, "icon index");
  assert.equal(link.arguments ?? "", "", "no arguments");
}

async function assertReachesMissingRuntime(program) {
  const p = w.spawn(program, [], {}, { isolate: true });
  const end = await finish(w, p, { box: "^Zentick$" });
  assert.ok(!end.timedOut, `${program} did not end:\n${p.stderr}`);
  assert.equal(end.code, NO_WEB_VIEW_STATUS, p.stderr);
  assert.match(p.stderr, NO_WEB_VIEW);
  // A build with the web view also says it in a box, which a windowed program's user sees.
  if (/WebView2 Runtime/.test(p.stderr)) assert.ok(end.answered > 0, "the message box titled Zentick was shown");
}

describe("the packages", { skip: unsupported }, () => {
  test("are named for the version", () => {
    assert.equal(relative(root, setup), `build/package/zentick-${VERSION}-win64-setup.exe`);
    assert.equal(relative(root, zip), `build/package/zentick-${VERSION}-win64.zip`);
  });

  test("the installer is a 64-bit program, which a 64-bit-only Windows layer can run", () => {
    assert.equal(peHeader(setup).machine, AMD64);
  });

  test("the zip holds one folder Zentick with the stripped 64-bit program, the WebView2 loader and the licences", () => {
    assert.deepEqual(readdirSync(unzipped), ["Zentick"]);
    assert.deepEqual(filesUnder(join(unzipped, "Zentick")), PROGRAM_FILES);
    assert.deepEqual(peHeader(join(unzipped, "Zentick", "zentick.exe")), { machine: AMD64, symbols: 0 });
    for (const [file, source] of SHIPPED) {
      assert.ok(readFileSync(join(unzipped, "Zentick", file)).equals(readFileSync(resolve(root, source))), file);
    }
  });
});

describe("the installer's check for the WebView2 Runtime", { skip: unsupported }, () => {
  const CLIENT = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  // Each case: the runtime's version key as the runtime's installer leaves it, and whether the
  // installer tells the user that the runtime is missing.
  const cases = [
    { name: "no runtime", key: null, told: true },
    { name: "a per-user runtime", key: `HKCU\\Software\\${CLIENT}`, pv: "120.0.2210.144", told: false },
    { name: "a per-machine runtime", key: `HKLM\\SOFTWARE\\WOW6432Node\\${CLIENT}`, pv: "120.0.2210.144", told: false },
    { name: "an uninstalled runtime's left-over key", key: `HKCU\\Software\\${CLIENT}`, pv: "0.0.0.0", told: true },
    // The program's own minimum (runtime_version.hpp) is the installer's.
    { name: "a runtime older than the program's minimum", key: `HKCU\\Software\\${CLIENT}`, pv: "109.0.1518.78", told: true },
    { name: "just below the minimum", key: `HKLM\\SOFTWARE\\WOW6432Node\\${CLIENT}`, pv: "110.0.1587.39", told: true },
    { name: "the minimum itself", key: `HKCU\\Software\\${CLIENT}`, pv: "110.0.1587.40", told: false },
  ];
  wineTest("tells the user, before the wizard, when no runtime key names a version new enough; then goes on", async () => {
    for (const c of cases) {
      if (c.key) w.regAdd(c.key, "pv", "REG_SZ", c.pv);
      const p = w.spawn(setup);
      try {
        const first = await w.waitWindow(p, `${RUNTIME_BOX}|${WIZARD}`);
        assert.ok(first.length, `${c.name}: the installer shows a window`);
        const told = w.windows(RUNTIME_BOX);
        assert.equal(told.length > 0, c.told, `${c.name}: told of the missing runtime`);
        if (c.told) {
          // "No" to opening the link (again while the box is there: a key sent while it is still
          // being drawn is lost): the installer goes on to its wizard.
          const wizard = await w.waitWindow(p, WIZARD, 60000, () => {
            for (const id of w.windows(RUNTIME_BOX)) {
              spawnSync("xdotool", ["windowactivate", "--sync", id, "key", "n"], { env: w.env });
            }
          });
          assert.ok(wizard.length, `${c.name}: the wizard follows`);
        }
      } finally {
        await cleanUp(() => w.kill(p), c.key && (() => w.regDeleteKey(c.key)));
      }
    }
    assert.equal(w.regValues(UNINSTALL_KEY), null, "nothing was installed");
  });
});

describe("the installer's language", { skip: unsupported }, () => {
  wineTest("is Simplified Chinese on a Chinese Windows", async () => {
    const p = w.spawn(setup, [], { LANG: "zh_CN.UTF-8", LC_ALL: "zh_CN.UTF-8" });
    try {
      // xdotool's patterns match ASCII only: the title is read back instead.
      const wizard = await w.waitWindow(p, "^Zentick ", 60000, () => {
        for (const id of w.windows(RUNTIME_BOX)) spawnSync("xdotool", ["windowactivate", "--sync", id, "key", "n"], { env: w.env });
      });
      assert.equal(wizard.length, 1);
      const title = spawnSync("xdotool", ["getwindowname", wizard[0]], { env: w.env, encoding: "utf8" }).stdout.trim();
      assert.equal(title, "Zentick 安装");
    } finally {
      await w.kill(p);
    }
  });
});

describe("the installer's wizard", { skip: unsupported }, () => {
  wineTest("installs from its pages and, with its last box left ticked, starts the widget", async () => {
    const p = w.spawn(setup, [], TRACE_PROCESSES);
    try {
      // Wine has no WebView2 Runtime: "No" to its link first.
      const wizard = await w.waitWindow(p, WIZARD, 60000, () => {
        for (const id of w.windows(RUNTIME_BOX)) spawnSync("xdotool", ["windowactivate", "--sync", id, "key", "n"], { env: w.env });
      });
      assert.ok(wizard.length, "the wizard is shown");
      // Install on the folder page, Finish on the last one ("Start Zentick now" ticked as it comes).
      const end = await finish(w, p, { box: WIZARD, key: "Return" });
      assert.equal(end.code, 0, p.stderr.slice(-2000));
    } finally {
      await w.kill(p); // also ends the started widget: a build with the web view stops at its box
    }
    assertProgramFolder(defaultDir());
    assert.ok(startsProgramIn(startedCommands(p.stderr), defaultDir()), "the widget was started");
    uninstall();
    assert.equal(existsSync(w.unix(defaultDir())), false);
  });
});

describe("a silent install", { skip: unsupported }, () => {
  let started;
  before(() => (started = install()));

  wineTest("does not start the widget", () => {
    assert.equal(startsProgramIn(started, defaultDir()), false, started.join("\n"));
  });

  wineTest("puts the program's files and the uninstaller in %LOCALAPPDATA%\\Programs\\Zentick", () => {
    assertProgramFolder(defaultDir());
  });

  wineTest("adds the Start-menu shortcut Zentick, which starts the program with its icon", () => {
    assertShortcutTo(defaultDir());
  });

  wineTest("registers the uninstaller for the current user with name, version, publisher, icon, size and place", () => {
    const values = w.regValues(UNINSTALL_KEY);
    assert.ok(values, "the uninstall key exists");
    const dir = defaultDir();
    const expected = {
      DisplayName: ["REG_SZ", "Zentick"],
      DisplayVersion: ["REG_SZ", VERSION],
      Publisher: ["REG_SZ", "Zentick"],
      DisplayIcon: ["REG_SZ", `${dir}\\zentick.exe,0`],
      InstallLocation: ["REG_SZ", dir],
      UninstallString: ["REG_SZ", `"${dir}\\Uninstall.exe"`],
      QuietUninstallString: ["REG_SZ", `"${dir}\\Uninstall.exe" /S`],
      NoModify: ["REG_DWORD", "0x1"],
      NoRepair: ["REG_DWORD", "0x1"],
    };
    for (const [name, [type, data]] of Object.entries(expected)) {
      assert.deepEqual([values[name]?.type, values[name]?.data], [type, data], name);
    }
    // Kibibytes of what is installed, give or take the rounding of each file.
    assert.equal(values.EstimatedSize?.type, "REG_DWORD");
    const unix = w.unix(dir);
    const bytes = filesUnder(unix).reduce((sum, f) => sum + readFileSync(join(unix, f)).length, 0);
    const files = filesUnder(unix).length;
    const kib = Number(values.EstimatedSize.data);
    assert.ok(Math.abs(kib - bytes / 1024) <= files, `${kib} KiB for ${bytes} bytes`);
    assert.equal(w.regValues(UNINSTALL_KEY.replace(/^HKCU/, "HKLM")), null, "nothing per machine");
  });

  wineTest("zentick.exe from the install folder reaches the missing-runtime message and exits 101", async () => {
    await assertReachesMissingRuntime(`${defaultDir()}\\zentick.exe`);
  });
});

describe("a silent uninstall", { skip: unsupported }, () => {
  wineTest("removes the files, the shortcut, the uninstall key and this copy's start-at-login values, and keeps the user's data", () => {
    const dir = defaultDir();
    assert.ok(existsSync(w.unix(`${dir}\\zentick.exe`)), "installed by the test before");
    for (const hive of ["HKCU", "HKLM"]) seedStartAtLogin(hive, runData(dir), true);
    const data = seedUserData();
    uninstall(dir);
    assert.equal(existsSync(w.unix(dir)), false, "the program folder is gone");
    assert.deepEqual(shortcuts(), []);
    assert.equal(w.regValues(UNINSTALL_KEY), null, "the uninstall key is gone");
    for (const hive of ["HKCU", "HKLM"]) {
      assert.deepEqual(startAtLogin(hive), { run: null, approved: null, others: ['"C:\\other\\other.exe" ', APPROVED_DATA] }, hive);
    }
    for (const [path, text] of Object.entries(data)) assert.equal(readFileSync(path, "utf8"), text, path);
  });

  // Each case: what 开机启动 (or another copy of the program) left in HKCU, and what stays.
  const cases = [
    { name: "this copy's entry, in other letter case", run: (dir) => runData(dir.toUpperCase()), approved: true, stays: false },
    { name: "another copy's entry (the zip's), with its approval", run: () => runData("C:\\portable\\Zentick"), approved: true, stays: true },
    { name: "an approval left after the switch was turned off", run: () => null, approved: true, stays: false },
  ];
  wineTest("removes a start-at-login entry only where it starts this copy", () => {
    for (const c of cases) {
      install();
      const dir = defaultDir();
      const run = c.run(dir);
      seedStartAtLogin("HKCU", run, c.approved);
      uninstall(dir);
      const left = startAtLogin("HKCU");
      assert.deepEqual([left.run, left.approved], c.stays ? [run, APPROVED_DATA] : [null, null], c.name);
      assert.equal(existsSync(w.unix(dir)), false, `${c.name}: the program folder is gone`);
      w.regDeleteKey(`HKCU\\${RUN}`);
      w.regDeleteKey(`HKCU\\${APPROVED}`);
    }
  });
});

describe("the uninstaller's pages", { skip: unsupported }, () => {
  // Wine's dialog trace tells which page is up: the confirmation's folder field, the components'
  // tree, the progress bar; its tree view trace tells the keys that the tree got and the state of
  // its one box (state image 2 ticked, 1 not). Each key goes in once its page is there, and the
  // wizard is driven by what these say, so that a lost key is sent again: Next and Uninstall by
  // their mnemonics, which a later page lacks; the box's space until the box is as wanted.
  const PAGE = { confirm: /DIALOG_GetControl32 +L"Edit" L"" 1000,/, components: /SYSTREEVIEW32/, progress: /MSCTLS_PROGRESS32/ };
  const TREE_KEY = (vk) => new RegExp(`TREEVIEW_KeyDown ${vk.toString(16)}\\b`);
  const VK_HOME = 0x24;
  const boxStates = (stderr) => [...stderr.matchAll(/TREEVIEW_DoSetItemT prevstate 0x[0-9a-f]+, state (0x[0-9a-f]+), mask (0x[0-9a-f]+)/g)]
    .filter((m) => Number(m[2]) & 0xf000).map((m) => Number(m[1]) >> 12 === 2);
  const ticked = (stderr) => boxStates(stderr).at(-1) ?? false;
  const UNINSTALL_WINDOW = "^Zentick Uninstall";
  const cases = [
    { name: "box left as it comes", tick: false, kept: true },
    { name: "box ticked", tick: true, kept: false },
  ];
  // Ticks or clears the box with space presses: one toggle each, so another press goes in only
  // when no toggle came of the last one in time (lost), and the box's last state decides.
  async function setBox(p, want, { patience = 8000, limit = 60000 } = {}) {
    const end = Date.now() + limit;
    while (ticked(p.stderr) !== want) {
      if (Date.now() > end) throw new Error(`the box is still ${ticked(p.stderr) ? "ticked" : "clear"}`);
      const toggles = boxStates(p.stderr).length;
      await w.press(UNINSTALL_WINDOW, "space");
      const until = Date.now() + patience;
      while (boxStates(p.stderr).length === toggles && Date.now() < until) await sleep(100);
    }
  }
  wineTest("remove the user's data only when the box is ticked", async () => {
    for (const c of cases) {
      install();
      const data = seedUserData();
      const p = w.spawn(`${defaultDir()}\\Uninstall.exe`, [], { WINEDEBUG: `${WINE_ERRORS},trace+dialog,trace+treeview` });
      try {
        await w.waitOutput(p, PAGE.confirm);
        await w.pressUntil(UNINSTALL_WINDOW, "alt+n", () => PAGE.components.test(p.stderr)); // Next
        // The tree has the focus once it gets keys: Home, which only selects its one item.
        await w.pressUntil(UNINSTALL_WINDOW, "Home", () => TREE_KEY(VK_HOME).test(p.stderr));
        await setBox(p, c.tick);
        await w.pressUntil(UNINSTALL_WINDOW, "alt+u", () => PAGE.progress.test(p.stderr)); // Uninstall
        const before = p.stderr.slice(0, p.stderr.search(PAGE.progress));
        assert.equal(ticked(before), c.tick, `${c.name}: the box as the uninstall began`);
        await w.settle(UNINSTALL_WINDOW, "Return"); // Close, once it is enabled
      } catch (error) {
        w.reset(); // the uninstaller runs on in a copy of itself, which is not this test's child
        throw error;
      }
      assert.equal(existsSync(w.unix(defaultDir())), false, `${c.name}: the program folder is gone`);
      for (const path of Object.keys(data)) assert.equal(existsSync(path), c.kept, `${c.name}: ${path}`);
      await w.kill(p);
    }
  });
});

describe("a running widget", { skip: unsupported }, () => {
  // The widget's own window in a small program of the Windows tests, which ends on WM_CLOSE as
  // the widget does (and reads commands on its standard input, which stays open here).
  let probe;
  before(() => {
    execFileSync("cmake", ["--preset", "windows-cross"], { cwd: root, stdio: "ignore" });
    execFileSync("cmake", ["--build", "--preset", "windows-cross", "--target", "zentick_window_probe"], { cwd: root, stdio: "ignore" });
    probe = join(root, "build", "windows", "bin", "zentick_window_probe.exe");
  });
  async function startWidget() {
    const p = w.spawn(probe, [], {}, { stdin: "pipe" });
    const end = Date.now() + 60000;
    while (!p.stdout.includes("ready") && p.child.exitCode === null && Date.now() < end) await sleep(100);
    assert.match(p.stdout, /ready/, `the window is up: ${p.stdout} ${p.stderr}`);
    return p;
  }
  // Whether the widget ended, and how, once `step` is done (bounded: a hang guard only).
  async function endedBy(p, step) {
    step();
    const end = await Promise.race([p.exited, sleep(30000).then(() => null)]);
    await w.kill(p);
    return end;
  }
  wineTest("is closed by the installer and the uninstaller before they touch its files", async () => {
    const installing = await startWidget();
    assert.deepEqual(await endedBy(installing, () => w.run("wine", [setup, "/S"])), { code: 0, signal: null }, "by the installer");
    assertProgramFolder(defaultDir());
    const uninstalling = await startWidget();
    assert.deepEqual(await endedBy(uninstalling, () => w.run("wine", [`${defaultDir()}\\Uninstall.exe`, "/S"])), { code: 0, signal: null }, "by the uninstaller");
    w.wait();
    assert.equal(existsSync(w.unix(defaultDir())), false);
  });
});

describe("the zip", { skip: unsupported }, () => {
  wineTest("its program runs from the unpacked folder", async () => {
    const dir = "C:\\portable";
    execFileSync("unzip", ["-q", zip, "-d", w.unix(dir)]);
    await assertReachesMissingRuntime(`${dir}\\Zentick\\zentick.exe`);
  });
});

describe("installing over an older build", { skip: unsupported }, () => {
  wineTest("upgrades it in place, keeping its folder, its start-at-login entry and the user's data", () => {
    const dir = "C:\\Apps\\Zentick";
    install(olderSetup, dir);
    assert.equal(w.regValues(UNINSTALL_KEY)?.DisplayVersion?.data, OLDER_VERSION, "the older build is installed");
    // The older build's own files: other contents in the same places.
    const unix = w.unix(dir);
    for (const file of filesUnder(unix)) writeFileSync(join(unix, file), `${OLDER_VERSION} ${file}`);
    seedStartAtLogin("HKCU", runData(dir), true);
    const data = seedUserData();

    install(); // no folder given: the installed copy's is used
    assertProgramFolder(dir);
    assert.notEqual(readFileSync(join(unix, "Uninstall.exe"), "latin1").slice(0, 2), "1.", "a new uninstaller");
    assert.equal(existsSync(w.unix(defaultDir())), false, "no second copy in the default folder");
    const values = w.regValues(UNINSTALL_KEY);
    assert.deepEqual([values.DisplayVersion.data, values.InstallLocation.data], [VERSION, dir]);
    assertShortcutTo(dir);
    assert.deepEqual(startAtLogin("HKCU"), { run: runData(dir), approved: APPROVED_DATA, others: ['"C:\\other\\other.exe" ', APPROVED_DATA] });
    for (const [path, text] of Object.entries(data)) assert.equal(readFileSync(path, "utf8"), text, path);

    uninstall(dir);
    assert.equal(existsSync(unix), false, "the upgraded copy uninstalls completely");
    assert.equal(w.regValues(UNINSTALL_KEY), null);
  });
});
