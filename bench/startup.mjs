// Start-up benchmark: median time from exec to the page's load-finished and to its first
// contentful paint over N runs, then RSS and PSS of the host, web and network processes after
// 10 s. Usage: node bench/startup.mjs [runs=10]   (build the linux preset first)
import { Desktop, sleep, waitFor } from "../tests/e2e/harness.mjs";
import { median, tree, memory, stamp } from "./proc.mjs";

const runs = Number(process.argv[2] || 10);
const desk = await Desktop.start();
try {
  const load = [], paint = [];
  for (let i = 0; i < runs; ++i) {
    const t0 = Date.now();
    const app = desk.launch("zentick_bench_startup");
    await waitFor("load and paint", () => stamp(app, "load-finished") && stamp(app, "first-paint"), { timeout: 30000, interval: 10 });
    load.push(stamp(app, "load-finished") - t0);
    paint.push(stamp(app, "first-paint") - t0);
    app.child.kill("SIGTERM");
    await app.exited;
  }
  console.log(`runs: ${runs}`);
  console.log(`exec -> load-finished: median ${median(load)} ms (min ${Math.min(...load)}, max ${Math.max(...load)})`);
  console.log(`exec -> first paint:   median ${median(paint)} ms (min ${Math.min(...paint)}, max ${Math.max(...paint)})`);

  const app = desk.launch("zentick");
  await sleep(10000);
  const rows = [...tree(app.child.pid).keys()].map(memory);
  console.log("after 10 s (MB):");
  for (const r of rows) console.log(`  ${r.name.padEnd(18)} RSS ${r.rss.toFixed(1).padStart(7)}  PSS ${r.pss.toFixed(1).padStart(7)}`);
  const total = rows.reduce((a, r) => ({ rss: a.rss + r.rss, pss: a.pss + r.pss }), { rss: 0, pss: 0 });
  console.log(`  ${"total".padEnd(18)} RSS ${total.rss.toFixed(1).padStart(7)}  PSS ${total.pss.toFixed(1).padStart(7)}`);
  app.child.kill("SIGTERM");
  await app.exited;
} finally {
  await desk.stop();
}
