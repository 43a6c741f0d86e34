// scripts/setup and the Node.js the tools run on: the system's when it meets the lock file's
// engines, else the pinned Node.js and npm from npm's registry, installed with `npm ci` against the
// pinned lock. npm is pointed at a loopback registry through its own registry setting; the system's
// Node is a stand-in that answers `node --version` as told and runs the real Node otherwise.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { archive, run as runProgram, script, serve, sri, tree, write } from "./harness.mjs";
import { satisfies } from "../../scripts/lib/node-engines.mjs";
import { cleanUp } from "../clean-up.mjs";

const ARCH = { x64: "x64", arm64: "arm64" }[process.arch];
const NODE_PACKAGE = `node-linux-${ARCH}`;
const PINNED = "24.99.0";
const NPM = "10.99.0";
const PROJECT_NEED = "playwright-core: >=20";  // what the project's own lock file asks

// The pinned Node is a stand-in as well: it logs each call and runs the real Node.
function packages(log) {
  const node = archive("tgz", {
    "package.json": JSON.stringify({ name: NODE_PACKAGE, version: PINNED, bin: { node: "bin/node" }, os: "linux", cpu: ARCH }),
    "bin/node": [`#!/bin/sh\necho "node $*" >>${log}\n[ "$1" = --version ] && { echo v${PINNED}; exit 0; }\nexec ${process.execPath} "$@"\n`, 0o755],
  }, "package/");
  const npm = archive("tgz", {
    "package.json": JSON.stringify({ name: "npm", version: NPM, bin: { npm: "bin/npm-cli.js", npx: "bin/npx-cli.js" } }),
    "bin/npm-cli.js": [`#!/bin/sh\necho "npm $*" >>${log}\n`, 0o755],
    "bin/npx-cli.js": [`#!/bin/sh\necho "npx $*" >>${log}\n`, 0o755],
  }, "package/");
  return { [NODE_PACKAGE]: [PINNED, node], npm: [NPM, npm] };
}

// The registry's documents: a packument per package, and the tarballs (`served` may differ from
// what the lock file pins).
const registry = (served) => (base) => {
  const routes = {};
  for (const [name, [version, bytes]] of Object.entries(served)) {
    const tarball = `${base}/${name}/-/${name}-${version}.tgz`;
    routes[`/${name}`] = { type: "application/json", body: JSON.stringify({
      name, "dist-tags": { latest: version },
      versions: { [version]: { name, version, dist: { tarball, integrity: sri(bytes) } } },
    }) };
    routes[`/${name}/-/${name}-${version}.tgz`] = { type: "application/octet-stream", body: bytes };
  }
  return routes;
};

// A checkout with the scripts, the project's lock file, the page assets the vendor step copies, one
// page test, and scripts/node pinning the stand-in packages by their integrity; the pinned Node
// logs to pinned.log in it.
function checkout() {
  const dir = tree(["scripts", "package.json", "package-lock.json"]);
  const log = join(dir, "pinned.log");
  const pinned = packages(log);
  for (const f of ["lunar-javascript/lunar.js", "dseg/fonts/DSEG7-Classic/DSEG7Classic-Bold.woff2",
    "@fontsource/jetbrains-mono/files/jetbrains-mono-latin-500-normal.woff2", "@fontsource/jetbrains-mono/LICENSE"]) {
    write(join(dir, "node_modules", f), "asset");
  }
  write(join(dir, "tests/page/one.test.mjs"), 'import { test } from "node:test";\ntest("runs", () => {});\n');
  const [[, node], [, npm]] = [pinned[NODE_PACKAGE], pinned.npm];
  const pin = join(dir, "scripts/node", `linux-${ARCH}`);
  const dependencies = { [NODE_PACKAGE]: PINNED, npm: NPM };
  write(join(pin, "package.json"), JSON.stringify({ name: "zentick-node", version: "1.0.0", private: true, dependencies }));
  write(join(pin, "package-lock.json"), JSON.stringify({
    name: "zentick-node", version: "1.0.0", lockfileVersion: 3, requires: true,
    packages: {
      "": { name: "zentick-node", version: "1.0.0", dependencies },
      [`node_modules/${NODE_PACKAGE}`]: { version: PINNED, integrity: sri(node), cpu: ARCH, os: "linux", bin: { node: "bin/node" } },
      "node_modules/npm": { version: NPM, integrity: sri(npm), bin: { npm: "bin/npm-cli.js", npx: "bin/npx-cli.js" } },
    },
  }, null, 2));
  return { work: dir, pinned, log };
}

// Runs a script of the checkout with a system Node that says it is `systemVersion`.
// `pathFirst` goes ahead of it on PATH.
function run(dir, server, systemVersion, command = "scripts/setup", pathFirst = []) {
  const system = join(dir, "system-bin");
  script(join(system, "node"), `[ "$1" = --version ] && { echo ${systemVersion}; exit 0; }\nexec ${process.execPath} "$@"`);
  const env = {
    ...process.env, PATH: [...pathFirst, system, process.env.PATH].join(":"),
    npm_config_registry: `${server.base}/`, npm_config_cache: join(dir, "npm-cache"),
    npm_config_update_notifier: "false", npm_config_audit: "false", npm_config_fund: "false",
  };
  delete env.npm_config_prefix;
  return runProgram(join(dir, command), [], { cwd: dir, env });
}

const pinnedNode = (dir) => join(dir, "build/deps/node/bin/node");
const calls = (log) => (existsSync(log) ? readFileSync(log, "utf8").trim().split("\n") : []);

if (!ARCH) {
  test("set-up's pinned Node.js", { skip: `no pinned Node.js for ${process.arch}` }, () => {});
} else describe("the Node.js the tools run on", () => {
  test("an older system Node: set-up installs the pinned one from the registry, and the scripts run on it", async () => {
    const { work, pinned, log: logFile } = checkout();
    const server = await serve(registry(pinned));
    try {
      const setup = await run(work, server, "v18.20.4");
      assert.equal(setup.status, 0, setup.stderr);
      assert.match(setup.stderr, new RegExp(`Node.js v18.20.4 is older than the test tools need \\(${PROJECT_NEED}\\)`));
      assert.ok(server.requests.includes(`/${NODE_PACKAGE}/-/${NODE_PACKAGE}-${PINNED}.tgz`), server.requests.join(" "));
      assert.equal(spawnSync(pinnedNode(work), ["--version"], { encoding: "utf8" }).stdout.trim(), `v${PINNED}`);
      // The pinned npm reads the machine's npm settings where the system's npm does.
      const globalconfig = spawnSync("npm", ["config", "get", "globalconfig"], { encoding: "utf8" }).stdout.trim();
      assert.equal(readFileSync(join(work, "build/deps/node/node_modules/npm/npmrc"), "utf8"), `globalconfig=${globalconfig}\n`);
      // The page packages were installed by the pinned npm, on the pinned Node's PATH.
      assert.ok(calls(logFile).some((c) => /^npm ci\b/.test(c)), calls(logFile).join("\n"));

      // Set-up again, also from a script already running on the pinned Node (first on PATH), keeps
      // it and asks the registry nothing; a test script runs on it.
      const asked = server.requests.length;
      const nested = await run(work, server, "v18.20.4", "scripts/setup", [join(work, "build/deps/node/bin")]);
      assert.equal(nested.status, 0, nested.stderr);
      assert.equal(spawnSync(pinnedNode(work), ["--version"], { encoding: "utf8" }).stdout.trim(), `v${PINNED}`);
      writeFileSync(logFile, "");
      const page = await run(work, server, "v18.20.4", "scripts/test-page");
      assert.equal(page.status, 0, page.stderr);
      assert.equal(server.requests.length, asked);
      assert.ok(calls(logFile).some((c) => /^node --test\b/.test(c)), calls(logFile).join("\n"));
    } finally {
      await cleanUp(() => server.stop(), () => rmSync(work, { recursive: true, force: true }));
    }
  });

  // Lower edge of the need, a later major, and a version a pinned copy was left from before.
  for (const version of ["v20.0.0", "v22.11.0"]) {
    test(`a system Node ${version} meets the need: it serves, and a pinned copy left from before goes`, async () => {
      const { work, pinned } = checkout();
      mkdirSync(join(work, "build/deps/node/bin"), { recursive: true });
      script(pinnedNode(work), "exit 1");
      // The page packages are in place, so only the Node step could ask the registry anything.
      write(join(work, "node_modules/.zentick-lock"), readFileSync(join(work, "package-lock.json")));
      const server = await serve(registry(pinned));
      try {
        const setup = await run(work, server, version);
        assert.equal(setup.status, 0, setup.stderr);
        assert.deepEqual(server.requests, []);
        assert.equal(existsSync(join(work, "build/deps/node")), false);
        assert.match(setup.stderr, /new enough: removing the pinned one/);
      } finally {
        await cleanUp(() => server.stop(), () => rmSync(work, { recursive: true, force: true }));
      }
    });
  }

  test("a pinned package that differs from the lock's integrity is refused, and nothing is left", async () => {
    const { work, pinned } = checkout();
    const changed = { ...pinned, [NODE_PACKAGE]: [PINNED, archive("tgz", {
      "package.json": JSON.stringify({ name: NODE_PACKAGE, version: PINNED, bin: { node: "bin/node" } }),
      "bin/node": ["#!/bin/sh\necho v99.0.0\n", 0o755],
    }, "package/")] };
    const server = await serve(registry(changed));
    try {
      const setup = await run(work, server, "v18.20.4");
      assert.notEqual(setup.status, 0);
      assert.match(setup.stderr, /EINTEGRITY/);
      assert.match(setup.stderr, /could not install the pinned Node.js/);
      assert.equal(existsSync(join(work, "build/deps/node")), false);
      assert.equal(existsSync(join(work, "build/deps/node.new")), false);
    } finally {
      await cleanUp(() => server.stop(), () => rmSync(work, { recursive: true, force: true }));
    }
  });
});

test("engine ranges as npm writes them are read as npm reads them", () => {
  const cases = [
    [">=20", "v18.20.4", false], [">=20", "v20.0.0", true], [">= 20", "v24.1.0", true],
    ["^18.17.0 || >=20.5.0", "v18.16.9", false], ["^18.17.0 || >=20.5.0", "v18.20.4", true],
    ["^18.17.0 || >=20.5.0", "v20.4.0", false], ["^18.17.0 || >=20.5.0", "v22.0.0", true],
    ["~16.14", "v16.20.0", false], ["~16.14", "v16.14.2", true], ["14 || 16 || >=18", "v17.0.0", false],
    ["16.x", "v16.3.0", true], ["^0.10", "v0.11.0", false], [">=0.10.3", "v18.20.4", true],
    ["12 - 16", "v16.9.0", true], ["12 - 16", "v17.0.0", false], [">16 <18", "v17.2.0", true], ["<=16", "v16.5.0", true],
    ["*", "v4.0.0", true],
  ];
  for (const [range, version, expected] of cases) assert.equal(satisfies(version, range), expected, `${version} in "${range}"`);
  assert.throws(() => satisfies("v18.0.0", ">=latest"), /not a version/);
});
