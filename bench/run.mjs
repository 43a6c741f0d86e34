// Footprint and timing of the widget beside its yardsticks, all in one run so that a loaded
// machine weighs on every figure alike: a bare WebKitGTK window in WebKit's default configuration
// ("bare"), the same window with the widget's software-renderer defaults ("bare-tuned"), the same
// page in Chromium's --app mode when Chromium is installed ("chromium") and Conky when it is
// installed. Every program has a private display with a compositor of its own. WebKit programs
// run in their own network namespace (the harness's launch); Chromium reaches the page on loopback
// and is told to make no connection of its own.
//
// Starts: exec -> first tick painted, `--starts` rounds, each round starting every program once,
// one after another. Idle: all programs run at the same time; after a warm-up, `--windows`
// windows of CPU over each whole process tree (utime+stime from /proc/<pid>/stat; the median
// window is reported), memory at the end, and the lateness of every tick after the whole
// corrected second, measured in the page. Faults: minor page faults per minute over the tree.
//
// Memory: PSS and RSS summed over the tree's processes; USS two ways, "USS sum" = each process's
// private pages (Private_Clean + Private_Dirty of smaps_rollup) added up, and "USS tree" = the
// pages no process outside the tree maps, each counted once (needs root).
//
// Usage: node bench/run.mjs [--quick] [--window s] [--windows n] [--warmup s] [--starts n]
//          [--only widget,bare,bare-tuned,chromium,conky,...] [--variant name:OFF[:ENV=V,...[:PROGRAM]]]...
//          [--look | --look-only] [--look-off OFF] [--look-env ENV=V,...] [--look-program PROGRAM] [--look-dir dir]
//          [--look-ref dir]
//          [--json file]
//   --variant adds a row: the widget with parts of its tuning switched off (OFF: renderer,
//             backdrop, memory, fonts, layer, or "-" for none) and extra environment, e.g.
//             --variant default:renderer,backdrop,memory  --variant shm:-:WEBKIT_DMABUF_RENDERER_FORCE_SHM=1
//             (PROGRAM: another program of build/linux/bin, e.g. a copy built from other page files)
//   --look    compares screenshots of the card (after 60 ticks of a fixed clock, and with the menu
//             open) of the tuned widget (less --look-off) with the default configuration's, and
//             with the tuned screenshots of an earlier --look run kept in --look-ref; --look-program
//             takes the screenshots of another program of build/linux/bin (as for --variant).
import { mkdirSync, writeFileSync } from "node:fs";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { join } from "node:path";
import { Desktop, sleep, waitFor, root } from "../tests/e2e/harness.mjs";
import { median, quantile, tree, processTable, memory, exclusiveMemory, stamp } from "./proc.mjs";
import { startPageServer } from "./page_server.mjs";

const run = promisify(execFile);
const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const quick = flag("--quick");
const windowSeconds = Number(option("--window", quick ? 20 : 60));
const windowCount = Number(option("--windows", quick ? 1 : 3));
const warmupSeconds = Number(option("--warmup", quick ? 5 : 10));
const starts = Number(option("--starts", quick ? 3 : 8));
// "A=1,B=2" as an environment object.
const environment = (text) => Object.fromEntries(text.split(",").filter(Boolean).map((kv) => kv.split("=")));
const only = option("--only", "widget,bare,bare-tuned,chromium,conky").split(",");
const variants = args.flatMap((a, i) => (a === "--variant" ? [args[i + 1]] : [])).map((text) => {
  const [name, off, env = "", program = "zentick_bench_startup"] = text.split(":");
  return { name, program, env: { ZENTICK_BENCH_OFF: off === "-" ? "" : off, ...environment(env) }, ticks: true };
});

const clockTicks = Number((await run("getconf", ["CLK_TCK"])).stdout.trim());
const installed = async (program) => Boolean(await run("sh", ["-c", `command -v ${program}`]).catch(() => null));

// Every tick the page reported: [{late, text}] in order.
function ticks(app) {
  const out = [];
  for (const line of app.lines) {
    const i = line.indexOf("ZENTICK ticks ");
    if (i < 0) continue;
    for (const item of line.slice(i + 14).trim().split(" ")) {
      const [late, text] = item.split(":");
      out.push({ late: Number(late), text });
    }
  }
  return out;
}

function tickFigures(list) {
  let skipped = 0, doubled = 0;
  for (let i = 1; i < list.length; i++) {
    const step = (Number(list[i].text) - Number(list[i - 1].text) + 60) % 60;
    if (step === 0) doubled++;
    else if (step > 1) skipped += step - 1;
  }
  const late = list.map((t) => t.late);
  return { count: list.length, p50: quantile(late, 0.5), p99: quantile(late, 0.99), max: Math.max(...late), skipped, doubled };
}

async function stopApp(app) {
  if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGTERM");
  await Promise.race([app.exited, sleep(5000)]);
  if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
  await app.exited;
  // WebKit's and Chromium's helper processes end just after their main process.
  await sleep(500);
}

const conkyConfig = (dir) => {
  const path = join(dir, "conky.conf");
  writeFileSync(path, `conky.config = {
  own_window = true, own_window_type = 'normal', own_window_argb_visual = true,
  own_window_transparent = true, own_window_hints = 'undecorated,above,skip_taskbar,skip_pager',
  update_interval = 1.0, double_buffer = true, out_to_console = false, use_xft = true,
  font = 'DejaVu Sans Mono:size=32', minimum_width = 460, minimum_height = 194,
}
conky.text = [[\${time %H:%M:%S}]]
`);
  return path;
};

// Chromium in --app mode on the page served on loopback. It runs outside the network namespace
// (it must reach the loopback server), so every background service that could connect out is
// switched off and every host name resolves to nothing.
function chromiumArgs(url, profile) {
  return [
    `--app=${url}`, `--user-data-dir=${profile}`, "--window-size=460,194",
    ...(process.getuid() === 0 ? ["--no-sandbox"] : []),
    "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-extensions",
    "--disable-breakpad", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
    "--no-pings", "--metrics-recording-only", "--disable-quic", "--password-store=basic",
    "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication",
    "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
  ];
}

function launchChromium(desk, server, env) {
  const child = spawn("chromium", chromiumArgs(server.url, env.PROFILE), {
    env: { ...desk.env, ...env }, stdio: ["ignore", "ignore", "ignore"],
  });
  desk.procs.push(child);
  server.lines = [];
  const app = { child, get lines() { return server.lines; } };
  app.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return app;
}

const subjects = [
  { name: "widget", program: "zentick_bench_startup", env: {}, ticks: true },
  ...variants,
  { name: "bare", program: "zentick_bench_bare", env: {}, ticks: true },
  // The bare window with the widget's software-renderer defaults: WebKit's own floor on llvmpipe.
  { name: "bare-tuned", program: "zentick_bench_bare", ticks: true,
    env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1", WEBKIT_SKIA_CPU_PAINTING_THREADS: "0", LP_NUM_THREADS: "0" } },
  { name: "chromium", program: "chromium", env: {}, ticks: true, browser: true },
  { name: "conky", program: "conky", env: {}, ticks: false, external: true },
].filter((s) => only.includes(s.name) || variants.includes(s));

// Each subject's own desktop, profile and (for the browser) page server.
async function prepare(subject) {
  const desk = await Desktop.start();
  const profile = join(desk.dir, `profile-${subject.name}`);
  const env = { ...subject.env, PROFILE: profile };
  for (const k of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) {
    env[k] = join(profile, k.toLowerCase());
    mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  const server = subject.browser ? await startPageServer() : null;
  const launch = () => {
    if (subject.browser) return launchChromium(desk, server, env);
    if (subject.external) return desk.launch(subject.name, env, { command: subject.program, args: ["-c", conkyConfig(desk.dir)] });
    return desk.launch(subject.program, env);
  };
  return { ...subject, desk, server, launch, startMs: [], writtenMs: [], paintMs: [], navigationMs: [] };
}

async function timeStart(s) {
  const t0 = Date.now();
  const app = s.launch();
  await waitFor(`${s.name} first tick`, () => stamp(app, "first-tick"), { timeout: 30000, interval: 5 });
  s.startMs.push(stamp(app, "first-tick") - t0);
  s.writtenMs.push(stamp(app, "first-tick-written") - t0);
  if (stamp(app, "navigation")) s.navigationMs.push(stamp(app, "navigation") - t0);
  if (stamp(app, "first-paint")) s.paintMs.push(stamp(app, "first-paint") - t0);
  await stopApp(app);
}

// All subjects at once: `windowCount` CPU windows after the warm-up, then memory.
async function idle(list) {
  for (const s of list) s.app = s.launch();
  await sleep(warmupSeconds * 1000);
  const ticksBefore = new Map(list.map((s) => [s, ticks(s.app).length]));
  const windows = [];
  let table = processTable();
  let t0 = process.hrtime.bigint();
  const idleStart = t0;
  const faultsBefore = new Map(list.map((s) => [s, tree(s.app.child.pid, table, "faults")]));
  for (let w = 0; w < windowCount; w++) {
    const before = new Map(list.map((s) => [s, tree(s.app.child.pid, table)]));
    await sleep(windowSeconds * 1000);
    table = processTable();
    const t1 = process.hrtime.bigint();
    const seconds = Number(t1 - t0) / 1e9;
    t0 = t1;
    if (w === windowCount - 1) {
      for (const s of list) {
        let faults = 0;
        for (const [p, f] of tree(s.app.child.pid, table, "faults")) faults += f - (faultsBefore.get(s).get(p) ?? 0);
        s.faultsPerMinute = (faults * 60) / (Number(t1 - idleStart) / 1e9);
      }
    }
    windows.push(new Map(list.map((s) => {
      const after = tree(s.app.child.pid, table);
      const per = new Map([...after].map(([p, c]) => [p, (((c - (before.get(s).get(p) ?? 0)) / clockTicks) * 60) / seconds]));
      return [s, per];
    })));
  }
  for (const s of list) {
    const perWindow = windows.map((w) => [...w.get(s).values()].reduce((a, b) => a + b, 0));
    const pids = [...tree(s.app.child.pid).keys()];
    const processes = pids.map((p) => {
      try {
        return { ...memory(p), cpu: median(windows.map((w) => w.get(s).get(p) ?? 0)) };
      } catch { return null; }
    }).filter(Boolean);
    const sum = (k) => processes.reduce((a, r) => a + r[k], 0);
    Object.assign(s, {
      cpuPerMinute: median(perWindow), cpuWindows: perWindow,
      pss: sum("pss"), uss: sum("uss"), ussTree: exclusiveMemory(pids), rss: sum("rss"), processes,
      ticks: s.ticks ? tickFigures(ticks(s.app).slice(ticksBefore.get(s))) : null,
    });
  }
  await Promise.all(list.map((s) => stopApp(s.app)));
}

// The card after 60 ticks of a fixed clock, and with the menu open, as PNG files.
async function cardShots(desk, name, env, dir, program = "zentick_bench_startup") {
  const profile = join(desk.dir, `look-${name}`);
  const full = { ...env, ZENTICK_BENCH_CLOCK: `${Date.UTC(2026, 1, 17, 9, 41, 0)},60000` };
  for (const k of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) {
    full[k] = join(profile, k.toLowerCase());
    mkdirSync(full[k], { recursive: true, mode: 0o700 });
  }
  const app = desk.launch(program, full);
  const id = await desk.findWindow("Zentick");
  await waitFor("60 ticks", () => ticks(app).length >= 60, { timeout: 120000, interval: 200 });
  await sleep(3000); // the clock has stopped; the page writes nothing more, so the card stays still
  const g = await desk.geometry(id);
  const crop = `${g.width}x${g.height}+${g.x}+${g.y}`;
  const card = join(dir, `${name}-card.png`);
  const screen = await desk.screenshot(join(desk.dir, `${name}-screen.png`));
  await desk.x("convert", [screen, "-crop", crop, "+repage", card]);
  // Pointer off the card, then onto it (so the view sees it enter), then a right click.
  await desk.x("xdotool", ["mousemove", "0", "0"]);
  await sleep(300);
  await desk.x("xdotool", ["mousemove", String(g.x + 60), String(g.y + 60)]);
  await sleep(300);
  await desk.x("xdotool", ["click", "3"]);
  // The opened menu reaches the screen with a later frame (up to a tick or two later here).
  await sleep(3000);
  const menu = join(dir, `${name}-menu.png`);
  const screen2 = await desk.screenshot(join(desk.dir, `${name}-screen-menu.png`));
  await desk.x("convert", [screen2, "-crop", crop, "+repage", menu]);
  await desk.x("xdotool", ["key", "Escape"]).catch(() => {});
  await stopApp(app);
  return { card, menu };
}

// Pixels that differ by more than the fuzz, and the largest difference of one channel (0-255).
async function difference(a, b, diff) {
  // compare exits 1 when the pictures differ and writes the count on stderr.
  const result = await run("compare", ["-metric", "AE", "-fuzz", "2%", a, b, diff]).catch((e) => e);
  const largest = await run("convert", [a, b, "-compose", "difference", "-composite", "-separate",
    "-evaluate-sequence", "max", "-format", "%[fx:round(maxima*255)]", "info:"]);
  return `${Number(String(result.stderr).trim().split(" ")[0])} px (largest channel difference ${largest.stdout.trim()}/255)`;
}

const fmt = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : "-");
function table(results) {
  const head = ["program", "CPU s/min", "windows", "faults/min", "PSS MB", "USS sum", "USS tree", "RSS MB", "start ms", "tick p50", "tick p99", "ticks"];
  const rows = results.map((r) => [
    r.name, fmt(r.cpuPerMinute, 2), r.cpuWindows.map((c) => fmt(c, 2)).join(" "), fmt(r.faultsPerMinute, 0),
    fmt(r.pss), fmt(r.uss), fmt(r.ussTree), fmt(r.rss),
    fmt(median(r.startMs), 0),
    r.ticks ? fmt(r.ticks.p50, 0) : "-",
    r.ticks ? fmt(r.ticks.p99, 0) : "-",
    r.ticks ? `${r.ticks.count} (skip ${r.ticks.skipped}, dbl ${r.ticks.doubled})` : "-",
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i ? c.padStart(widths[i]) : c.padEnd(widths[i]))).join("  ");
  return [line(head), ...rows.map(line)].join("\n");
}

// The goals, each as a ratio or difference against a yardstick of the same run.
function goals(results) {
  const by = (name) => results.find((r) => r.name === name);
  const widget = by("widget"), bare = by("bare"), tuned = by("bare-tuned");
  const mark = (ok) => (ok ? "met" : "NOT met");
  const out = [];
  if (widget && tuned) {
    const cpu = widget.cpuPerMinute / tuned.cpuPerMinute;
    out.push(`idle CPU  widget / bare-tuned = ${fmt(cpu, 2)}  (goal <= 1.15): ${mark(cpu <= 1.15)}`);
    const sign = (v) => (v >= 0 ? "+" : "") + fmt(v);
    out.push(`USS       widget - bare-tuned = ${sign(widget.uss - tuned.uss)} MB as each process's private pages added up, ` +
      `${sign(widget.ussTree - tuned.ussTree)} MB as the pages only the program's own processes map, counted once`);
  }
  if (widget && bare) {
    const start = median(widget.startMs) - median(bare.startMs);
    out.push(`start     widget - bare = ${fmt(start, 0)} ms  (goal <= 150 ms): ${mark(start <= 150)}`);
  }
  if (widget?.ticks) {
    const t = widget.ticks;
    out.push(`ticks     widget p99 ${fmt(t.p99, 0)} ms, ${t.skipped} skipped, ${t.doubled} doubled  (goal p99 <= 10 ms, none skipped or doubled): ` +
      mark(t.p99 <= 10 && !t.skipped && !t.doubled));
  }
  return out.join("\n");
}

async function look() {
  const desk = await Desktop.start();
  try {
    const dir = option("--look-dir", join(root, "build", "bench-look"));
    mkdirSync(dir, { recursive: true });
    const program = option("--look-program", "zentick_bench_startup");
    const base = await cardShots(desk, "default", { ZENTICK_BENCH_OFF: "renderer,backdrop,memory,fonts,layer" }, dir, program);
    const off = option("--look-off", "");
    const tuned = await cardShots(desk, "tuned", { ZENTICK_BENCH_OFF: off, ...environment(option("--look-env", "")) }, dir, program);
    console.log(`\nlook, tuned${off ? ` without ${off}` : ""} against the default configuration (${dir}, AE with 2% fuzz):`);
    console.log(`  card after 60 ticks: ${await difference(base.card, tuned.card, join(dir, "card-diff.png"))}`);
    console.log(`  with the menu open:  ${await difference(base.menu, tuned.menu, join(dir, "menu-diff.png"))}`);
    const ref = option("--look-ref");
    if (ref) {
      const exact = async (a, b, diff) => {
        const r = await run("compare", ["-metric", "AE", a, b, diff]).catch((e) => e);
        return `${Number(String(r.stderr).trim().split(" ")[0])} px differ`;
      };
      console.log(`look, tuned against the tuned screenshots in ${ref} (exact):`);
      console.log(`  card after 60 ticks: ${await exact(join(ref, "tuned-card.png"), tuned.card, join(dir, "ref-card-diff.png"))}`);
      console.log(`  with the menu open:  ${await exact(join(ref, "tuned-menu.png"), tuned.menu, join(dir, "ref-menu-diff.png"))}`);
    }
  } finally {
    await desk.stop();
  }
}

const prepared = [];
// Stopped early: end what this run started, then leave.
const stopAll = () => Promise.all(prepared.map((s) => Promise.all([s.desk.stop(), s.server?.close()])));
for (const signal of ["SIGINT", "SIGTERM"]) process.once(signal, () => stopAll().finally(() => process.exit(130)));
try {
  if (flag("--look-only")) throw Object.assign(new Error("look only"), { lookOnly: true });
  const loadBefore = (await run("cat", ["/proc/loadavg"])).stdout.trim();
  for (const subject of subjects) {
    if ((subject.external || subject.browser) && !(await installed(subject.program))) {
      console.log(`${subject.name}: not installed, skipped`);
      continue;
    }
    prepared.push(await prepare(subject));
  }
  console.log(`${starts} start rounds; then all at once: ${windowCount} x ${windowSeconds} s after ${warmupSeconds} s warm-up; load before ${loadBefore}`);
  const timed = prepared.filter((s) => s.ticks);
  for (let round = 0; round < starts; round++) {
    // Each round in another order, so no program always follows the same one.
    for (let i = 0; i < timed.length; i++) await timeStart(timed[(i + round) % timed.length]);
  }
  await idle(prepared);
  const loadAfter = (await run("cat", ["/proc/loadavg"])).stdout.trim();
  for (const r of prepared) {
    console.log(`${r.name}: CPU ${r.cpuWindows.map((c) => fmt(c, 2)).join(" ")} s/min, starts ${r.startMs.join(" ")} ms` +
      ` (median: navigation ${fmt(median(r.navigationMs), 0)}, first digits written ${fmt(median(r.writtenMs), 0)}, first contentful paint ${fmt(median(r.paintMs), 0)})`);
    for (const p of r.processes) console.log(`    ${p.name.padEnd(16)} CPU ${fmt(p.cpu, 2).padStart(5)}  PSS ${fmt(p.pss).padStart(6)}  USS ${fmt(p.uss).padStart(6)}  RSS ${fmt(p.rss).padStart(6)}`);
  }
  console.log(`load after ${loadAfter}\n`);
  console.log(table(prepared));
  console.log("");
  console.log(goals(prepared));
  const json = option("--json");
  if (json) {
    writeFileSync(json, JSON.stringify(prepared.map(({ desk, server, launch, app, ...r }) => r), null, 2));
  }
} catch (error) {
  if (!error.lookOnly) throw error;
} finally {
  await stopAll();
}
if (flag("--look") || flag("--look-only")) await look();
