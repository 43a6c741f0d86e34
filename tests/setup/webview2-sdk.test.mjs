// scripts/setup.d/webview2-sdk: the WebView2 SDK's .nupkg, from dotnet's NuGet client where dotnet
// is installed and over NuGet's v3 API with curl where it is not, checked against the SHA-512
// pinned in packaging/windows/webview2-sdk.csproj before it is unpacked. The NuGet source is a
// loopback server (service index and flat container) named by a NuGet.Config; dotnet is a stand-in
// that "restores" what the loopback server serves and records how it was called.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { archive, root, run, script, serve, sha512, tree, write } from "./harness.mjs";
import { cleanUp } from "../clean-up.mjs";

const ID = "microsoft.web.webview2";
const VERSION = "1.0.99-test";
const NUPKG = `${ID}.${VERSION}.nupkg`;
const HEADER = "build/native/include/WebView2.h";

const sdk = (header) => archive("zip", {
  [HEADER]: header, "build/native/x64/WebView2Loader.dll": "MZ", "LICENSE.txt": "licence", "NOTICE.txt": "notice",
});

// The NuGet source: a service index whose flat container serves one package (`served`).
const nuget = (served) => (base) => ({
  "/v3/index.json": { type: "application/json", body: JSON.stringify({ version: "3.0.0", resources: [
    { "@id": `${base}/query`, "@type": "SearchQueryService" },
    { "@id": `${base}/flat`, "@type": "PackageBaseAddress/3.0.0" },
  ] }) },
  [`/flat/${ID}/${VERSION}/${NUPKG}`]: { type: "application/octet-stream", body: served },
});

const config = (base) => `<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <add key="elsewhere" value="https://nuget.invalid/v3/index.json" protocolVersion="3" />
    <clear />
    <add key="local" value="${base}/v3/index.json" protocolVersion="3" />
  </packageSources>
</configuration>
`;

// A checkout pinning the package `pinned`, with a home folder, and a PATH of only the programs
// the step may use, so that dotnet is missing unless `dotnet` is given (a stand-in that copies the
// package the loopback source serves into --packages, as a restore does).
function checkout(pinned, { dotnet = false, ownConfig = true, base }) {
  const dir = tree(["scripts", "packaging/windows"]);
  const project = join(dir, "packaging/windows/webview2-sdk.csproj");
  write(project, readFileSync(project, "utf8")
    .replace(/<ZentickWebView2Version>.*</, `<ZentickWebView2Version>${VERSION}<`)
    .replace(/<ZentickWebView2Sha512>.*</, `<ZentickWebView2Sha512>${sha512(pinned)}<`));
  const home = join(dir, "home");
  if (ownConfig) write(join(home, ".nuget/NuGet/NuGet.Config"), config(base));
  else write(join(dir, "packaging/windows/NuGet.Config"), config(base));
  const bin = join(dir, "bin");
  mkdirSync(bin);
  for (const tool of ["bash", "env", "sed", "cat", "mktemp", "rm", "mkdir", "mv", "cp", "basename", "dirname", "head",
    "tail", "curl", "openssl", "base64", "unzip", "node"]) {
    const found = ["/usr/local/bin", "/usr/bin", "/bin"].map((d) => join(d, tool)).find((p) => existsSync(p));
    if (!found && tool !== "node") throw new Error(`${tool} is not installed (scripts/setup installs it)`);
    symlinkSync(tool === "node" ? process.execPath : found, join(bin, tool));
  }
  if (dotnet) {
    script(join(bin, "dotnet"), `echo "$*" >${dir}/dotnet.args
packages=; config=
while [ $# -gt 0 ]; do case "$1" in --packages) packages=$2; shift ;; --configfile) config=$2; shift ;; esac; shift; done
index=$(sed -n 's/.*value="\\([^"]*index.json\\)".*/\\1/p' "$config" | tail -1)
mkdir -p "$packages/${ID}/${VERSION}"
curl -fsS -o "$packages/${ID}/${VERSION}/${NUPKG}" "\${index%/v3/index.json}/flat/${ID}/${VERSION}/${NUPKG}"`);
  }
  return { dir, env: { HOME: home, PATH: bin, LANG: "C.UTF-8" } };
}

const dest = (dir) => join(dir, "build/deps/webview2");

describe("the WebView2 SDK", () => {
  const good = sdk("// the pinned header\n");
  const changed = sdk("// a header someone changed\n");

  const cases = [
    { name: "without dotnet, curl fetches it over the v3 API", dotnet: false, ownConfig: true },
    { name: "without dotnet or a NuGet.Config of the machine's own, the shipped NuGet.Config names the source", dotnet: false, ownConfig: false },
    { name: "with dotnet, its NuGet client fetches it, told the same NuGet.Config", dotnet: true, ownConfig: true },
  ];
  for (const { name, dotnet, ownConfig } of cases) {
    test(`${name}: the pinned package is unpacked, a changed one refused`, async () => {
      for (const [served, accepted] of [[good, true], [changed, false]]) {
        const server = await serve(nuget(served));
        const { dir, env } = checkout(good, { dotnet, ownConfig, base: server.base });
        try {
          const r = await run(join(dir, "scripts/setup.d/webview2-sdk"), [], { cwd: dir, env });
          assert.equal(r.status === 0, accepted, r.stderr);
          assert.match(r.stderr, dotnet ? /with dotnet/ : /no dotnet: downloading .* over NuGet's v3 API/);
          assert.ok(server.requests.includes(`/flat/${ID}/${VERSION}/${NUPKG}`), server.requests.join(" "));
          if (dotnet) {
            const configFile = ownConfig ? join(env.HOME, ".nuget/NuGet/NuGet.Config") : join(dir, "packaging/windows/NuGet.Config");
            assert.match(readFileSync(join(dir, "dotnet.args"), "utf8"), new RegExp(`--configfile ${configFile}\\b`));
          } else {
            assert.equal(server.requests[0], "/v3/index.json");
          }
          if (accepted) {
            assert.equal(readFileSync(join(dest(dir), HEADER), "utf8"), "// the pinned header\n");
            assert.equal(readFileSync(join(dest(dir), "version"), "utf8").trim(), VERSION);
            // Once in place, a second run asks nothing.
            const asked = server.requests.length;
            const again = await run(join(dir, "scripts/setup.d/webview2-sdk"), [], { cwd: dir, env });
            assert.equal(again.status, 0, again.stderr);
            assert.equal(server.requests.length, asked);
          } else {
            assert.match(r.stderr, new RegExp(`refusing the WebView2 SDK package ${ID} ${VERSION}: its SHA-512 is ${sha512(changed).replace(/[+/]/g, "\\$&")}`));
            assert.equal(existsSync(dest(dir)), false);
          }
        } finally {
          await cleanUp(() => server.stop(), () => rmSync(dir, { recursive: true, force: true }));
        }
      }
    });
  }

  test("a source the service index cannot be read from fails with its address", async () => {
    const server = await serve(() => ({}));
    const { dir, env } = checkout(good, { base: server.base });
    try {
      const r = await run(join(dir, "scripts/setup.d/webview2-sdk"), [], { cwd: dir, env });
      assert.notEqual(r.status, 0);
      assert.match(r.stderr, new RegExp(`could not read NuGet's service index ${server.base}/v3/index.json`));
      assert.equal(existsSync(dest(dir)), false);
    } finally {
      await cleanUp(() => server.stop(), () => rmSync(dir, { recursive: true, force: true }));
    }
  });
});

// Configured only: nothing is built, so the asset embedder of the native build is not needed.
const crossBuild = ["x86_64-w64-mingw32-g++", "widl"].every((tool) => spawnSync("sh", ["-c", `command -v ${tool}`]).status === 0);
test("a Windows build without the SDK reports each of the web view's tests as skipped, by name",
  { skip: !crossBuild && "no mingw-w64 cross compiler and widl (scripts/setup windows installs them)" }, async () => {
    const build = mkdtempSync(join(tmpdir(), "zentick-windows-no-sdk-"));
    try {
      const configured = await run("cmake", ["--preset", "windows-cross", "-B", build, `-DZENTICK_WEBVIEW2_ROOT=${join(build, "none")}`,
        "-DZENTICK_EMBED_ASSETS_COMMAND=/bin/true"], { cwd: root });
      assert.equal(configured.status, 0, configured.stdout + configured.stderr);
      const sources = readdirSync(join(root, "host/tests/windows/webview2")).filter((f) => f.endsWith("_test.cpp"));
      const names = sources.flatMap((f) => [...readFileSync(join(root, "host/tests/windows/webview2", f), "utf8")
        .matchAll(/^TEST(?:_F|_P)?\((\w+), *(\w+)\)/gm)].map((m) => `${m[1]}.${m[2]}`));
      assert.ok(names.length >= 7, names.join(" "));
      const ran = await run("ctest", ["--test-dir", build, "-L", "windows", "-R", "^WebView2"], { cwd: root });
      assert.equal(ran.status, 0, ran.stdout);
      const skipped = [...ran.stdout.matchAll(/^\s*\d+ - (\S+) \(Skipped\)$/gm)].map((m) => m[1]);
      assert.deepEqual(skipped.sort(), names.sort(), ran.stdout);
    } finally {
      rmSync(build, { recursive: true, force: true });
    }
  });
