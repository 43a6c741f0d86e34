// Which Node.js versions the locked packages accept: the `engines.node` range of every package in
// a package-lock.json, checked against one version. Written for the Node that may be too old, so
// it uses nothing newer than Node 12 offers.
//   node scripts/lib/node-engines.mjs package-lock.json v18.20.4
// Exit 0: the version meets every range. Exit 1: it does not; each unmet "package: range" is
// printed. Exit 2: bad input (no such file, or a range this reader does not understand).
import { readFileSync, realpathSync } from "node:fs";
import { pathToFileURL } from "node:url";

const PART = /^(?:0|[1-9]\d*|[xX*])$/;

// "20", "20.5", "v20.5.1", "20.x", "*" as [major, minor, patch], null for a wildcard part.
function partial(text) {
  const core = text.replace(/^v/, "").split(/[-+]/)[0];
  const parts = core === "" ? [] : core.split(".");
  if (parts.length > 3 || !parts.every((p) => PART.test(p))) throw new Error(`not a version: "${text}"`);
  const numbers = parts.map((p) => (/^\d+$/.test(p) ? Number(p) : null));
  const cut = numbers.indexOf(null);
  return cut === -1 ? numbers : numbers.slice(0, cut);
}

const compare = (a, b) => {
  for (let i = 0; i < 3; i++) if ((a[i] || 0) !== (b[i] || 0)) return (a[i] || 0) - (b[i] || 0);
  return 0;
};
const full = (known) => [known[0] || 0, known[1] || 0, known[2] || 0];
// The first version above every version that starts with `known` ("20.5" → 20.6.0).
const after = (known) => {
  const next = full(known);
  next[known.length - 1] += 1;
  for (let i = known.length; i < 3; i++) next[i] = 0;
  return next;
};

// One comparator as a list of [operator, version] bounds that must all hold.
function bounds(comparator) {
  const m = /^(<=|>=|<|>|=|\^|~)?\s*(.*)$/.exec(comparator);
  const op = m[1] || "=";
  const known = partial(m[2]);
  if (known.length === 0) return op === "<" || op === ">" ? [["<", [0, 0, 0]]] : [];
  switch (op) {
    case ">=": return [[">=", full(known)]];
    case "<": return [["<", full(known)]];
    case ">": return known.length === 3 ? [[">", known]] : [[">=", after(known)]];
    case "<=": return known.length === 3 ? [["<=", known]] : [["<", after(known)]];
    case "=": return known.length === 3 ? [["=", known]] : [[">=", full(known)], ["<", after(known)]];
    case "~": return [[">=", full(known)], ["<", after(known.slice(0, Math.max(1, Math.min(2, known.length))))]];
    case "^": {
      // The first non-zero part stays fixed (all given parts when every one is zero).
      const first = known.findIndex((p) => p !== 0);
      const fixed = first === -1 ? known.length : first + 1;
      return [[">=", full(known)], ["<", after(known.slice(0, fixed))]];
    }
  }
  throw new Error(`unknown operator in "${comparator}"`);
}

// A range ("^18.17.0 || >=20.5.0", "14 - 16") as alternatives, each a list of bounds.
export function parseRange(range) {
  return range.split("||").map((alternative) => {
    let text = alternative.trim().replace(/(<=|>=|<|>|=|\^|~)\s+/g, "$1");
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
    if (hyphen) text = `>=${hyphen[1]} <=${hyphen[2]}`;
    return text === "" ? [] : text.split(/\s+/).flatMap(bounds);
  });
}

export function satisfies(version, range) {
  const v = full(partial(version));
  const holds = ([op, bound]) => {
    const c = compare(v, bound);
    return { "<": c < 0, "<=": c <= 0, ">": c > 0, ">=": c >= 0, "=": c === 0 }[op];
  };
  return parseRange(range).some((alternative) => alternative.every(holds));
}

// Every "package: range" of the lock file that `version` does not meet.
export function unmet(lock, version) {
  return Object.entries(lock.packages || {})
    .filter(([, p]) => p.engines && typeof p.engines.node === "string")
    .filter(([, p]) => !satisfies(version, p.engines.node))
    .map(([path, p]) => `${path.replace(/^.*node_modules\//, "") || "(root)"}: ${p.engines.node}`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(realpathSync(process.argv[1])).href) {
  const [lockFile, version] = process.argv.slice(2);
  try {
    if (!lockFile || !version) throw new Error("usage: node-engines.mjs LOCK_FILE VERSION");
    const missing = unmet(JSON.parse(readFileSync(lockFile, "utf8")), version);
    if (missing.length) console.log(missing.join("\n"));
    process.exitCode = missing.length ? 1 : 0;
  } catch (error) {
    console.error(`node-engines: ${error.message}`);
    process.exitCode = 2;
  }
}
