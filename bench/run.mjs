// Footprint and timing of the widget beside a bare WebKitGTK window (and Conky when it is
// installed), one program after another on one private display with a compositor. Every program
// runs in its own network namespace (the harness's launch), so nothing reaches outside services.
//
// Per program: start (exec -> first tick painted, median of several starts), then one run: a
// warm-up, then CPU over the whole process tree (utime+stime from /proc/<pid>/stat) for the
// measuring window, memory at its end (PSS, USS = private clean + dirty, RSS from smaps_rollup)
// and the lateness of every tick after the whole corrected second, measured in the page.
//
// Usage: node bench/run.mjs [--quick] [--window s] [--warmup s] [--starts n]
//          [--only widget,bare,bare-tuned,conky,...] [--variant name:OFF[:ENV=V,...]]... [--look [--look-off OFF] [--look-env ENV=V,...] [--look-dir dir]]
//          [--json file]
//   --variant adds a row: the widget with parts of its tuning switched off (OFF: renderer,
//             backdrop, memory, or "-" for none) and extra environment, e.g.
//             --variant default:renderer,backdrop,memory  --variant shm:-:WEBKIT_DMABUF_RENDERER_FORCE_SHM=1
//   --look    compares screenshots of the card (after 60 ticks of a fixed clock, and with the menu
//             open) of the tuned widget (less --look-off) with the default configuration's.
import { mkdirSync, writeFileSync } from "node:fs";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { join } from "node:path";
import { Desktop, sleep, waitFor, root } from "../tests/e2e/harness.mjs";
import { median, quantile, tree, memory, stamp } from "./proc.mjs";

const run = promisify(execFile);
const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const quick = flag("--quick");
const windowSeconds = Number(option("--window", quick ? 20 : 60));
const warmupSeconds = Number(option("--warmup", quick ? 5 : 10));
const starts = Number(option("--starts", quick ? 3 : 5));
// "A=1,B=2" as an environment object.
const environment = (text) => Object.fromEntries(text.split(",").filter(Boolean).map((kv) => kv.split("=")));
const only = option("--only", "widget,bare,bare-tuned,conky").split(",");
const variants = args.flatMap((a, i) => (a === "--variant" ? [args[i + 1]] : [])).map((text) => {
  const [name, off, env = ""] = text.split(":");
  return { name, program: "zentick_bench_startup", env: { ZENTICK_BENCH_OFF: off === "-" ? "" : off, ...environment(env) }, ticks: true };
});

const clockTicks = Number((await run("getconf", ["CLK_TCK"])).stdout.trim());
// Every tick the page reported: [{late, text, at}] in order.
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
  // WebKit's helper processes end just after their host.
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

const subjects = [
  { name: "widget", program: "zentick_bench_startup", env: {}, ticks: true },
  ...variants,
  { name: "bare", program: "zentick_bench_bare", env: {}, ticks: true },
  // The bare window with the widget's software-renderer defaults: WebKit's own floor on llvmpipe.
  { name: "bare-tuned", program: "zentick_bench_bare", ticks: true,
    env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1", WEBKIT_SKIA_CPU_PAINTING_THREADS: "0", LP_NUM_THREADS: "0" } },
  { name: "conky", program: "conky", env: {}, ticks: false, external: true },
].filter((s) => only.includes(s.name) || variants.includes(s));

async function measure(desk, subject) {
  const profile = join(desk.dir, `profile-${subject.name}`);
  const env = { ...subject.env };
  for (const k of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) {
    env[k] = join(profile, k.toLowerCase());
    mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  const launch = () => subject.external
    ? desk.launch(subject.name, env, { command: subject.program, args: ["-c", conkyConfig(desk.dir)] })
    : desk.launch(subject.program, env);

  const startMs = [], writtenMs = [], paintMs = [];
  if (subject.ticks) {
    for (let i = 0; i < starts; i++) {
      const t0 = Date.now();
      const app = launch();
      await waitFor(`${subject.name} first tick`, () => stamp(app, "first-tick"), { timeout: 30000, interval: 5 });
      startMs.push(stamp(app, "first-tick") - t0);
      writtenMs.push(stamp(app, "first-tick-written") - t0);
      if (stamp(app, "first-paint")) paintMs.push(stamp(app, "first-paint") - t0);
      await stopApp(app);
    }
  }

  const app = launch();
  const pid = app.child.pid;
  await sleep(warmupSeconds * 1000);
  const before = tree(pid);
  const ticksBefore = ticks(app).length;
  const t0 = process.hrtime.bigint();
  await sleep(windowSeconds * 1000);
  const after = tree(pid);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  let cpu = 0;
  for (const [p, c] of after) cpu += c - (before.get(p) ?? 0);
  const processes = [...after.keys()].map((p) => {
    try {
      return { ...memory(p), cpu: (((after.get(p) - (before.get(p) ?? 0)) / clockTicks) * 60) / seconds };
    } catch { return null; }
  }).filter(Boolean);
  const sum = (k) => processes.reduce((a, r) => a + r[k], 0);
  const tickList = subject.ticks ? ticks(app).slice(ticksBefore) : [];
  await stopApp(app);
  return {
    name: subject.name,
    cpuPerMinute: ((cpu / clockTicks) * 60) / seconds,
    pss: sum("pss"), uss: sum("uss"), rss: sum("rss"),
    startMs: median(startMs), starts: startMs, writtenMs: median(writtenMs), firstPaintMs: median(paintMs),
    ticks: subject.ticks ? tickFigures(tickList) : null,
    processes,
  };
}

// The card after 60 ticks of a fixed clock, and with the menu open, as PNG files.
async function cardShots(desk, name, env, dir) {
  const profile = join(desk.dir, `look-${name}`);
  const full = { ...env, ZENTICK_BENCH_CLOCK: `${Date.UTC(2026, 1, 17, 9, 41, 0)},60000` };
  for (const k of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"]) {
    full[k] = join(profile, k.toLowerCase());
    mkdirSync(full[k], { recursive: true, mode: 0o700 });
  }
  const app = desk.launch("zentick_bench_startup", full);
  const id = await desk.findWindow("Zentick");
  await waitFor("60 ticks", () => ticks(app).length >= 60, { timeout: 120000, interval: 200 });
  await sleep(3000); // the clock has stopped; the chain keeps rewriting the same time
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
  const bare = results.find((r) => r.name === "bare");
  const ratio = (r, k) => (bare && Number.isFinite(r[k]) && bare[k] ? ` (${(r[k] / bare[k]).toFixed(2)}x)` : "");
  const head = ["program", "CPU s/min", "PSS MB", "USS MB", "RSS MB", "start ms", "tick p50", "tick p99", "ticks"];
  const rows = results.map((r) => [
    r.name,
    fmt(r.cpuPerMinute, 2) + ratio(r, "cpuPerMinute"),
    fmt(r.pss) + ratio(r, "pss"),
    fmt(r.uss) + ratio(r, "uss"),
    fmt(r.rss) + ratio(r, "rss"),
    fmt(r.startMs, 0) + ratio(r, "startMs"),
    r.ticks ? fmt(r.ticks.p50, 0) : "-",
    r.ticks ? fmt(r.ticks.p99, 0) : "-",
    r.ticks ? `${r.ticks.count} (skip ${r.ticks.skipped}, dbl ${r.ticks.doubled})` : "-",
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i ? c.padStart(widths[i]) : c.padEnd(widths[i]))).join("  ");
  return [line(head), ...rows.map(line)].join("\n");
}

const desk = await Desktop.start();
// Stopped early: end what this run started, then leave.
for (const signal of ["SIGINT", "SIGTERM"]) process.once(signal, () => desk.stop().finally(() => process.exit(130)));
try {
  const load = (await run("cat", ["/proc/loadavg"])).stdout.trim();
  console.log(`window ${windowSeconds} s after ${warmupSeconds} s warm-up; ${starts} starts each; load ${load}`);
  const results = [];
  for (const subject of subjects) {
    if (subject.external) {
      const found = await run("sh", ["-c", `command -v ${subject.program}`]).catch(() => null);
      if (!found) { console.log(`${subject.name}: not installed, skipped`); continue; }
    }
    const r = await measure(desk, subject);
    results.push(r);
    console.log(`${r.name}: ${fmt(r.cpuPerMinute, 2)} s/min, PSS ${fmt(r.pss)} MB, starts ${r.starts.join(" ")} ms` +
      ` (median: first digits written ${fmt(r.writtenMs, 0)}, first contentful paint ${fmt(r.firstPaintMs, 0)})`);
    for (const p of r.processes) console.log(`    ${p.name.padEnd(16)} CPU ${fmt(p.cpu, 2).padStart(5)}  PSS ${fmt(p.pss).padStart(6)}  USS ${fmt(p.uss).padStart(6)}  RSS ${fmt(p.rss).padStart(6)}`);
  }
  console.log("");
  console.log(table(results));

  if (flag("--look")) {
    const dir = option("--look-dir", join(root, "build", "bench-look"));
    mkdirSync(dir, { recursive: true });
    const base = await cardShots(desk, "default", { ZENTICK_BENCH_OFF: "renderer,backdrop,memory" }, dir);
    const off = option("--look-off", "");
    const tuned = await cardShots(desk, "tuned", { ZENTICK_BENCH_OFF: off, ...environment(option("--look-env", "")) }, dir);
    const card = await difference(base.card, tuned.card, join(dir, "card-diff.png"));
    const menu = await difference(base.menu, tuned.menu, join(dir, "menu-diff.png"));
    console.log(`\nlook, tuned${off ? ` without ${off}` : ""} against the default configuration (${dir}, AE with 2% fuzz):`);
    console.log(`  card after 60 ticks: ${card}`);
    console.log(`  with the menu open:  ${menu}`);
  }
  const json = option("--json");
  if (json) writeFileSync(json, JSON.stringify(results, null, 2));
} finally {
  await desk.stop();
}
