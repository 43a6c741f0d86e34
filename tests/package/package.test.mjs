// The installed tree and the Debian package, as a desktop and dpkg will see them: built once by
// scripts/package, installed into a temporary prefix, staged with DESTDIR, and the .deb read with
// dpkg-deb (never installed on this machine).
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { Desktop, filesUnder, root, waitFor } from "../e2e/harness.mjs";

const APP_ID = "com.zentick.desktop-clock";
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];
const VERSION = readFileSync(join(root, "CMakeLists.txt"), "utf8").match(/project\(zentick VERSION (\S+)/)[1];

// Every file the install puts under its prefix, and where each shipped copy comes from.
const LICENCES = [
  ["share/doc/zentick/JetBrainsMono-OFL.txt", "node_modules/@fontsource/jetbrains-mono/LICENSE"],
  ["share/doc/zentick/DSEG-OFL.txt", "node_modules/dseg/DSEG-LICENSE.txt"],
  ["share/doc/zentick/lunar-javascript-MIT.txt", "node_modules/lunar-javascript/LICENSE"],
];
// The program's own fontconfig file, which it looks for beside itself.
const FONT_CONFIG = [`share/${APP_ID}/zentick-fonts.conf`, "packaging/linux/zentick-fonts.conf"];
const EXPECTED_FILES = [
  "bin/zentick",
  `share/applications/${APP_ID}.desktop`,
  ...ICON_SIZES.map((s) => `share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`),
  `share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
  FONT_CONFIG[0],
  ...LICENCES.map(([installed]) => installed),
].sort();

const sh = (cmd, args, options = {}) => execFileSync(cmd, args, { encoding: "utf8", ...options });

// The shared libraries the packaged program names (DT_NEEDED).
const readelfNeeded = () => [...sh("readelf", ["-d", join(unpacked, "usr", "bin", "zentick")])
  .matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
const aptListsPresent = () => {
  try {
    return readdirSync("/var/lib/apt/lists").some((f) => /_Packages(\.\w+)?$/.test(f));
  } catch {
    return false;
  }
};

// The keys of a desktop file's [Desktop Entry] group.
function desktopKeys(text) {
  const keys = {};
  let inGroup = false;
  for (const line of text.split("\n")) {
    if (line.startsWith("[")) inGroup = line === "[Desktop Entry]";
    else if (inGroup && line.includes("=")) keys[line.slice(0, line.indexOf("="))] = line.slice(line.indexOf("=") + 1);
  }
  return keys;
}

let work, deb, prefix, stage, unpacked;

before(() => {
  const built = spawnSync(join(root, "scripts", "package"), [], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  assert.equal(built.status, 0, `scripts/package failed:\n${built.stdout}\n${built.stderr}`);
  deb = join(root, built.stdout.trim().split("\n").pop());
  work = mkdtempSync(join(tmpdir(), "zentick-package-"));
  prefix = join(work, "prefix");
  stage = join(work, "stage");
  unpacked = join(work, "deb");
  const buildDir = join(root, "build", "package");
  sh("cmake", ["--install", buildDir, "--prefix", prefix]);
  sh("cmake", ["--install", buildDir, "--prefix", "/usr"], { env: { ...process.env, DESTDIR: stage } });
  sh("dpkg-deb", ["-x", deb, unpacked]);
});
after(() => work && rmSync(work, { recursive: true, force: true }));

describe("install tree", () => {
  test("holds exactly the program, the desktop entry, the theme icons, the font configuration and the licences", () => {
    assert.deepEqual(filesUnder(prefix), EXPECTED_FILES);
  });

  test("DESTDIR staging puts the same tree under DESTDIR/prefix", () => {
    assert.deepEqual(filesUnder(stage), EXPECTED_FILES.map((f) => `usr/${f}`).sort());
  });

  test("the program is executable and carries no run path into the build folder", () => {
    const program = join(prefix, "bin", "zentick");
    assert.equal(statSync(program).mode & 0o777, 0o755);
    const dynamic = sh("readelf", ["-d", program]);
    assert.doesNotMatch(dynamic, /RPATH|RUNPATH/);
  });

  test("the desktop entry is valid and names the program, the icon, the window's class and the menu categories", () => {
    const entry = join(prefix, "share", "applications", `${APP_ID}.desktop`);
    const checked = spawnSync("desktop-file-validate", [entry], { encoding: "utf8" });
    assert.equal(checked.status, 0, checked.stdout + checked.stderr);
    assert.equal(checked.stdout + checked.stderr, "", "no hints or warnings either");
    const keys = desktopKeys(readFileSync(entry, "utf8"));
    const expected = {
      Type: "Application",
      Name: "Zentick",
      Exec: "zentick",
      Icon: APP_ID,
      Categories: "Utility;Clock;",
      Terminal: "false",
      StartupNotify: "false",
      // The program's WM_CLASS; on Wayland docks match the app_id to the entry's own name.
      StartupWMClass: APP_ID,
    };
    for (const [key, value] of Object.entries(expected)) assert.equal(keys[key], value, key);
    for (const key of ["Name[zh_CN]", "Comment[zh_CN]"]) assert.match(keys[key] ?? "", /\p{Script=Han}/u, key);
    assert.ok(keys.Comment, "Comment");
  });

  test("every theme size is a square RGBA PNG of that size, clear outside the rounded card", () => {
    for (const size of ICON_SIZES) {
      const png = join(prefix, "share", "icons", "hicolor", `${size}x${size}`, "apps", `${APP_ID}.png`);
      const [format, width, height, channels] = sh("identify", ["-format", "%m %w %h %[channels]", png]).split(" ");
      assert.deepEqual({ format, width: +width, height: +height, channels },
        { format: "PNG", width: size, height: size, channels: "srgba" }, `${size} px`);
      const corner = sh("convert", [png, "-format", "%[fx:int(255*p{0,0}.a)] %[fx:int(255*p{w/2,h/2}.a)]", "info:"]);
      assert.equal(corner, "0 255", `${size} px: corner transparent, centre opaque`);
    }
  });

  test("the scalable icon, the font configuration and the licence texts are their sources byte for byte", () => {
    const copies = [[`share/icons/hicolor/scalable/apps/${APP_ID}.svg`, "host/icons/zentick.svg"], FONT_CONFIG, ...LICENCES];
    for (const [installed, source] of copies) {
      assert.ok(readFileSync(join(prefix, installed)).equals(readFileSync(join(root, source))), installed);
    }
  });
});

describe("Debian package", () => {
  const field = (name) => sh("dpkg-deb", ["-f", deb, name]).trim();

  test("is named for its version and architecture", () => {
    const arch = sh("dpkg", ["--print-architecture"]).trim();
    assert.equal(basename(deb), `zentick_${VERSION}_${arch}.deb`);
  });

  test("control fields name the package, its maintainer, section and a formatted description", () => {
    assert.equal(field("Package"), "zentick");
    assert.equal(field("Version"), VERSION);
    assert.equal(field("Architecture"), sh("dpkg", ["--print-architecture"]).trim());
    assert.equal(field("Section"), "utils");
    assert.equal(field("Priority"), "optional");
    assert.match(field("Maintainer"), /^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$/);
    assert.match(field("Installed-Size"), /^\d+$/);
    const [synopsis, ...body] = field("Description").split("\n");
    assert.ok(synopsis.length > 0 && synopsis.length <= 80, synopsis);
    assert.ok(body.length > 0 && body.every((line) => /^ \S/.test(line)), "extended lines start with one space");
    assert.doesNotMatch(field("Description"), /&\w+;/, "no markup entities in the text");
  });

  // Library package names differ between releases (Debian 13's time_t transition renamed many:
  // libgtk-3-0t64, libglib2.0-0t64, libcurl4t64), so each is looked up on the release the suite
  // runs on: the package that holds the library the program links.
  const LINKED = ["libwebkit2gtk-4.1.so.0", "libgtk-3.so.0", "libgtk-layer-shell.so.0", "libwayland-client.so.0",
    "libglib-2.0.so.0", "libcurl.so.4", "libbrotlidec.so.1", "libc.so.6", "libstdc++.so.6"];
  const packageOf = (soname) => {
    const path = sh("ldconfig", ["-p"]).split("\n").map((l) => l.match(/^\s*(\S+) \(([^)]*)\) => (\S+)$/))
      .find((m) => m && m[1] === soname && m[2].includes("x86-64") === (process.arch === "x64"))?.[3];
    assert.ok(path, `${soname} is on this machine`);
    // "libgtk-3-0t64:amd64: /usr/lib/x86_64-linux-gnu/libgtk-3.so.0"; the file may be reached
    // through /lib, which dpkg knows as /usr/lib.
    const owner = spawnSync("dpkg", ["-S", path], { encoding: "utf8" });
    const line = owner.status === 0 ? owner.stdout : sh("dpkg", ["-S", path.replace(/^\/lib/, "/usr/lib")]);
    return line.split("\n")[0].split(":")[0];
  };

  test("depends on a CJK font, Mesa's drivers and the libraries the program links, by this release's names", () => {
    const depends = field("Depends").split(/,\s*/);
    assert.ok(depends.includes("fonts-noto-cjk | fonts-wqy-microhei"), depends.join(", "));
    assert.ok(depends.includes("libgl1-mesa-dri"), depends.join(", "));
    assert.ok(readelfNeeded().length > 0, "the program links shared libraries");
    for (const soname of LINKED) {
      assert.ok(readelfNeeded().includes(soname), `the program links ${soname}`);
      const library = packageOf(soname);
      // From dpkg-shlibdeps: each with the lowest version that provides the symbols used.
      assert.ok(depends.some((d) => new RegExp(`^${library.replace(/[.+]/g, "\\$&")} \\(>= [^)]+\\)$`).test(d)),
        `${library} (for ${soname}) with a version in: ${depends.join(", ")}`);
    }
  });

  test("its dependencies resolve against this release's archive", { skip: !aptListsPresent() && "apt has no package lists here" }, () => {
    // apt's own simulated installation: every dependency, alternative or provided name must be
    // satisfiable from the machine's apt sources, or apt says which is not.
    const simulated = spawnSync("apt-get", ["install", "--simulate", "--no-install-recommends", deb],
      { encoding: "utf8", env: { ...process.env, LANG: "C" } });
    assert.equal(simulated.status, 0, `${simulated.stdout}\n${simulated.stderr}`);
    assert.match(simulated.stdout, /^Inst zentick /m, simulated.stdout);
  });

  test("holds the install tree under /usr, root-owned, the program 0755 and stripped, the rest 0644", () => {
    assert.deepEqual(filesUnder(unpacked), filesUnder(stage));
    // The program differs only by the stripping.
    for (const file of filesUnder(stage).filter((f) => f !== "usr/bin/zentick")) {
      assert.ok(readFileSync(join(unpacked, file)).equals(readFileSync(join(stage, file))), file);
    }
    const listing = sh("dpkg-deb", ["-c", deb]).trim().split("\n");
    for (const line of listing) {
      const [mode, owner, , , , path] = line.split(/\s+/);
      assert.equal(owner, "root/root", path);
      const want = mode.startsWith("d") || path === "./usr/bin/zentick" ? /^.rwxr-xr-x$/ : /^-rw-r--r--$/;
      assert.match(mode, want, path);
    }
    assert.doesNotMatch(sh("readelf", ["-S", join(unpacked, "usr", "bin", "zentick")]), /\.symtab|\.debug_info/);
    const sums = sh("dpkg-deb", ["-I", deb, "md5sums"]);
    assert.equal(sums.trim().split("\n").length, filesUnder(stage).length, "md5sums for every file");
  });
});

describe("packaged program", () => {
  // Run in a network namespace of its own: the widget asks outside time and location services at
  // start, and a test must not reach them. That needs the privilege to make one (CI runs as root).
  const canIsolate = spawnSync("unshare", ["--net", "true"]).status === 0;

  test("starts from the package and shows its 460 x 194 window", { skip: !canIsolate && "cannot make a network namespace" }, async () => {
    const desk = await Desktop.start();
    try {
      const { child } = desk.launch("zentick", {}, { command: join(unpacked, "usr", "bin", "zentick") });
      const id = await desk.findWindow();
      const g = await desk.geometry(id);
      assert.deepEqual([g.width, g.height], [460, 194]);
      // Its web process, started after the program pointed fontconfig at its own file, has it.
      const webProcesses = () => readdirSync("/proc").filter((p) => /^\d+$/.test(p)).filter((p) => {
        try {
          const stat = readFileSync(`/proc/${p}/stat`, "utf8");
          return stat.includes("(WebKitWebProces") && Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === child.pid;
        } catch { return false; }
      });
      const found = await waitFor("the web process", () => webProcesses().length > 0 && webProcesses());
      const environments = found.map((p) => readFileSync(`/proc/${p}/environ`, "utf8").split("\0"));
      for (const env of environments) {
        assert.ok(env.includes(`FONTCONFIG_FILE=${join(unpacked, "usr", FONT_CONFIG[0])}`), env.find((e) => e.startsWith("FONTCONFIG")) ?? "no FONTCONFIG_FILE");
      }
      child.kill("SIGTERM");
      const code = await new Promise((resolve) => child.on("exit", (c) => resolve(c)));
      assert.equal(code, 0);
    } finally {
      await desk.stop();
    }
  });
});
