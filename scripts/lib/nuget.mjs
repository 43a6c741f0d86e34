// The two reads that a download over NuGet's v3 API needs, for scripts/setup.d/webview2-sdk:
//   node scripts/lib/nuget.mjs source NuGet.Config   the first enabled v3 source over HTTP(S)
//   node scripts/lib/nuget.mjs base index.json       the service index's flat container address
// Prints the address; exit 1 with a message when there is none, or the file cannot be read.
import { readFileSync, realpathSync } from "node:fs";
import { pathToFileURL } from "node:url";

const unescape = (text) =>
  text.replace(/&(lt|gt|quot|apos|amp);/g, (_, e) => ({ lt: "<", gt: ">", quot: '"', apos: "'", amp: "&" })[e]);

function attributes(tag) {
  const found = {};
  for (const m of tag.matchAll(/([\w.:-]+)\s*=\s*("([^"]*)"|'([^']*)')/g)) found[m[1]] = unescape(m[3] ?? m[4]);
  return found;
}

// The <add>s of one section in order, a <clear /> dropping those before it.
function section(xml, name) {
  const body = new RegExp(`<${name}\\b[^>]*>([\\s\\S]*?)</${name}>`).exec(xml);
  if (!body) return [];
  let entries = [];
  for (const m of body[1].replace(/<!--[\s\S]*?-->/g, "").matchAll(/<(add|clear)\b([^>]*)>/g)) {
    if (m[1] === "clear") entries = [];
    else entries.push(attributes(m[2]));
  }
  return entries;
}

export function packageSource(xml) {
  const disabled = new Set(section(xml, "disabledPackageSources").filter((a) => /^true$/i.test(a.value)).map((a) => a.key));
  const source = section(xml, "packageSources").find(
    (a) => !disabled.has(a.key) && /^https?:\/\//i.test(a.value || "") && (a.protocolVersion === "3" || /\.json$/i.test(a.value)),
  );
  if (!source) throw new Error("it names no enabled NuGet v3 source over HTTP(S)");
  return source.value;
}

export function flatContainer(index) {
  const resource = (index.resources || []).find((r) => r["@type"] === "PackageBaseAddress/3.0.0");
  if (!resource || typeof resource["@id"] !== "string") throw new Error("it has no PackageBaseAddress/3.0.0 resource");
  return resource["@id"].endsWith("/") ? resource["@id"] : `${resource["@id"]}/`;
}

if (process.argv[1] && import.meta.url === pathToFileURL(realpathSync(process.argv[1])).href) {
  const [what, file] = process.argv.slice(2);
  try {
    const text = readFileSync(file, "utf8").replace(/^\uFEFF/, "");
    if (what === "source") console.log(packageSource(text));
    else if (what === "base") console.log(flatContainer(JSON.parse(text)));
    else throw new Error("usage: nuget.mjs source NuGet.Config | base index.json");
  } catch (error) {
    console.error(`${file}: ${error.message}`);
    process.exitCode = 1;
  }
}
