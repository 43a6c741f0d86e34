// Shared pieces of the set-up tests: a copy of the repository's scripts to run set-up steps in,
// a loopback HTTP server that records what it was asked, fake programs, and package archives.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

// A temporary tree holding copies of the named repository paths; set-up runs there as in a
// checkout, so that nothing in the real build folder changes.
export function tree(paths) {
  const dir = mkdtempSync(join(tmpdir(), "zentick-setup-test-"));
  for (const p of paths) cpSync(join(root, p), join(dir, p), { recursive: true });
  return dir;
}

export function write(path, text, mode) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  if (mode) chmodSync(path, mode);
  return path;
}

// A shell script standing in for a program.
export const script = (path, body) => write(path, `#!/bin/sh\n${body}\n`, 0o755);

export const sri = (bytes) => `sha512-${createHash("sha512").update(bytes).digest("base64")}`;
export const sha512 = (bytes) => createHash("sha512").update(bytes).digest("base64");

// An archive of the files { "path": text or [text, mode] } made with cmake's own archiver (zip or
// gzip-compressed tar), read back as bytes.
export function archive(format, files, prefix = "") {
  const dir = mkdtempSync(join(tmpdir(), "zentick-archive-"));
  for (const [path, content] of Object.entries(files)) {
    const [text, mode] = Array.isArray(content) ? content : [content, 0o644];
    write(join(dir, "in", prefix, path), text, mode);
  }
  try {
    const out = join(dir, format === "zip" ? "out.zip" : "out.tgz");
    const top = prefix ? [prefix.replace(/\/$/, "")] : Object.keys(files).map((p) => p.split("/")[0]);
    execFileSync("cmake", ["-E", "tar", format === "zip" ? "cf" : "czf", out, ...(format === "zip" ? ["--format=zip"] : []),
      ...new Set(top)], { cwd: join(dir, "in") });
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A loopback HTTP server answering from a table of path → { type, body } (a function of the
// server's own address for bodies that name it), recording every path it was asked for.
export async function serve(routes) {
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://loopback").pathname);
    requests.push(path);
    const route = routes(server.base)[path];
    if (!route) { res.writeHead(404).end(); return; }
    res.writeHead(200, { "content-type": route.type }).end(route.body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  server.base = `http://127.0.0.1:${server.address().port}`;
  server.requests = requests;
  server.stop = () => new Promise((resolve) => server.close(resolve));
  return server;
}

// Runs a program to its end without blocking this process, whose loopback servers must answer
// meanwhile: { status, stdout, stderr }.
export function run(command, args, options) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { ...options, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "", stderr = "";
    child.stdout.on("data", (b) => { stdout += b; });
    child.stderr.on("data", (b) => { stderr += b; });
    child.on("error", reject);
    child.on("close", (status) => resolve({ status, stdout, stderr }));
  });
}
