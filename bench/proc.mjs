// Readers of /proc and of the benchmark programs' report lines, shared by the benchmarks.
import { readFileSync, readdirSync } from "node:fs";

export const median = (xs) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
export const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};

export function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]) };
}

// The process and all of its descendants, each with its CPU ticks so far.
export function tree(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), stat(entry));
    } catch { /* gone */ }
  }
  const found = new Map();
  const visit = (p) => {
    const s = parents.get(p);
    if (!s) return;
    found.set(p, s.cpu);
    for (const [child, cs] of parents) if (cs.ppid === p) visit(child);
  };
  visit(pid);
  return found;
}

export function memory(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kb = (k) => Number((text.match(new RegExp(`^${k}:\\s+(\\d+)`, "m")) || [0, 0])[1]);
  return {
    name: readFileSync(`/proc/${pid}/comm`, "utf8").trim(),
    rss: kb("Rss") / 1024,
    pss: kb("Pss") / 1024,
    uss: (kb("Private_Clean") + kb("Private_Dirty")) / 1024,
  };
}

export function stamp(app, key) {
  const line = app.lines.find((l) => l.includes(`ZENTICK ${key} `));
  return line ? Number(line.split(`ZENTICK ${key} `)[1]) : undefined;
}
