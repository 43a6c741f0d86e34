// Set-up's Debian packages on either release: names chosen by what apt finds (the clang runtime by
// the release's clang, alternatives "a|b"), and a package the release lacks named with the
// release, stopping set-up before apt installs anything. apt and dpkg are stand-ins.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import { root, run, script, tree, write } from "./harness.mjs";
import { cleanUp } from "../clean-up.mjs";

const RELEASES = {
  bookworm: { pretty: "Debian GNU/Linux 12 (bookworm)", clang: 14 },
  trixie: { pretty: "Debian GNU/Linux 13 (trixie)", clang: 19 },
};

// A checkout's scripts with stand-ins for apt-cache, dpkg-query, apt-get and sudo: `available`
// are the packages with an installation candidate, `installed` those dpkg knows as installed.
function machine(release, { available = [], installed = [] }) {
  const dir = tree(["scripts"]);
  const bin = join(dir, "fake-bin");
  const log = join(dir, "apt-get.log");
  const { pretty, clang } = RELEASES[release];
  const osRelease = write(join(dir, "os-release"), `PRETTY_NAME="${pretty}"\nNAME="Debian GNU/Linux"\nVERSION_CODENAME=${release}\n`);
  script(join(bin, "apt-cache"), `
case "$1" in
  policy) shift; for p in "$@"; do case " ${available.join(" ")} " in *" $p "*) printf '%s:\\n  Installed: (none)\\n  Candidate: 1.0\\n' "$p" ;; esac; done ;;
  depends) [ "$2" = clang ] && printf 'clang\\n  Depends: clang-${clang}\\n' ;;
esac`);
  script(join(bin, "dpkg-query"), `
for p in "$@"; do :; done
case " ${installed.join(" ")} " in *" $p "*) ;; *) exit 1 ;; esac
case "$2" in
  *Status*) printf 'install ok installed' ;;
  *Depends*) printf 'clang-${clang} (>= 1:${clang})' ;;
esac`);
  // Records what it was asked to install, and fails so that set-up stops there.
  script(join(bin, "apt-get"), `echo "$*" >>${log}\n[ "$1" = install ] || [ "$3" = install ] && exit 1\nexit 0`);
  script(join(bin, "sudo"), `exec "$@"`);
  const env = { ...process.env, PATH: `${bin}:${process.env.PATH}`, ZENTICK_OS_RELEASE: osRelease };
  const calls = () => (existsSync(log) ? readFileSync(log, "utf8").trim().split("\n") : []);
  return { dir, env, calls };
}

const resolve = (m, ...entries) => run(join(m.dir, "scripts/lib/debian-packages"), ["resolve", ...entries], { env: m.env });
const missing = (m, ...entries) => run(join(m.dir, "scripts/lib/debian-packages"), ["missing", ...entries], { env: m.env });

describe("the packages set-up asks apt for", () => {
  const cases = [
    { name: "the clang runtime of Debian 12's clang", release: "bookworm", available: ["libclang-rt-14-dev", "libclang-rt-19-dev"],
      entries: ["libclang-rt-%clang-dev"], chosen: ["libclang-rt-14-dev"] },
    { name: "the clang runtime of Debian 13's clang", release: "trixie", available: ["libclang-rt-19-dev"],
      entries: ["libclang-rt-%clang-dev"], chosen: ["libclang-rt-19-dev"] },
    { name: "the first alternative the release has", release: "trixie", available: ["libfoo1t64", "libfoo1", "libbar"],
      entries: ["libfoo1t64|libfoo1", "libbar-new|libbar"], chosen: ["libfoo1t64", "libbar"], lacking: [] },
    { name: "a package the release lacks", release: "trixie", available: ["cmake"],
      entries: ["cmake", "libclang-rt-14-dev", "libnew-dev|libold-dev"], chosen: ["cmake"],
      lacking: ["setup: Debian GNU/Linux 13 (trixie) has no package libclang-rt-14-dev",
        "setup: Debian GNU/Linux 13 (trixie) has no package libnew-dev or libold-dev"] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const m = machine(c.release, { available: c.available });
      try {
        const r = await resolve(m, ...c.entries);
        assert.deepEqual(r.stdout.trim().split("\n").filter(Boolean), c.chosen);
        assert.deepEqual(r.stderr.trim().split("\n").filter(Boolean), c.lacking ?? []);
        assert.equal(r.status, c.lacking?.length ? 1 : 0, r.stderr);
      } finally {
        rmSync(m.dir, { recursive: true, force: true });
      }
    });
  }

  test("an entry counts as present when any of its packages is installed", async () => {
    const m = machine("bookworm", { installed: ["libbar", "clang", "libclang-rt-14-dev", "cmake"] });
    try {
      const r = await missing(m, "cmake", "libbar-new|libbar", "libclang-rt-%clang-dev", "ninja-build", "liba|libb");
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(r.stdout.trim().split("\n"), ["ninja-build", "liba|libb"]);
    } finally {
      rmSync(m.dir, { recursive: true, force: true });
    }
  });

  test("set-up stops on a package the release lacks, names it with the release, and installs nothing", async () => {
    // Everything of Debian 13 but the clang runtime of another release's clang.
    const listed = readFileSync(join(root, "scripts/setup"), "utf8");
    const names = [...listed.matchAll(/^(?:linux|windows)_packages=\(\n([\s\S]*?)^\)$/gm)]
      .flatMap((m) => m[1].replace(/#.*$/gm, "").trim().split(/\s+/));
    assert.ok(names.includes("libclang-rt-%clang-dev"), names.join(" "));
    const available = names.map((n) => n.replace("%clang", "19")).flatMap((n) => n.split("|"))
      .filter((n) => n !== "libclang-rt-19-dev").concat(["nodejs", "npm"]);
    const m = machine("trixie", { available });
    await cleanUp(async () => {
      const r = await run(join(m.dir, "scripts/setup"), ["linux"], { env: m.env, cwd: m.dir });
      assert.notEqual(r.status, 0);
      assert.match(r.stderr, /^setup: Debian GNU\/Linux 13 \(trixie\) has no package libclang-rt-19-dev$/m);
      assert.match(r.stderr, /setup: stopped/);
      assert.deepEqual(m.calls().filter((c) => /\binstall\b/.test(c)), [], "apt-get install was not called");
    }, () => rmSync(m.dir, { recursive: true, force: true }));
  });
});
